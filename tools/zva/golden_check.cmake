# Writes archives with zva from the files in testdata/src and compares them
# byte for byte with the archives kept in testdata/. Runs in every build tree
# (under Wine in the Windows trees), so passing everywhere means the native
# and the Windows tool write identical archives.
#   -DZVA=<tool> -DRUN=<emulator, may be empty> -DSRC=<testdata> -DWORK=<scratch>
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(zva)
  execute_process(COMMAND ${RUN} ${ZVA} ${ARGN} WORKING_DIRECTORY ${SRC}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "zva ${ARGN} failed (${rc}): ${out} ${err}")
  endif()
endfunction()

# Stored entries, then a compressed one appended (which rebuilds the archive).
zva(add ${WORK}/added.zva src/setup.ini src/readme.txt --store)
zva(add ${WORK}/added.zva src/Data/random.bin)
# A whole folder, compressed, in name order.
zva(create ${WORK}/created.zva src)

foreach(name added created)
  file(SHA256 ${WORK}/${name}.zva got)
  file(SHA256 ${SRC}/${name}.zva want)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "${name}.zva differs from testdata/${name}.zva")
  endif()
endforeach()
