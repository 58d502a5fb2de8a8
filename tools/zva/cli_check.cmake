# zva as a user meets it: a missing archive is reported and not created,
# relative destinations are created whatever their form, --version prints
# the framework's version, create skips links to folders and links to
# nothing and says so, a failed create leaves the archive as it was, and the
# catalogue's Czech messages come out as UTF-8 (a Linux terminal; Wine
# without a console).
# Runs in every build tree (under Wine in the Windows trees).
#   -DZVA=<tool> -DRUN=<emulator, may be empty> -DSRC=<testdata> -DWORK=<scratch>
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# Runs zva in WORK; sets rc, out and err in the caller.
function(zva)
  execute_process(COMMAND ${RUN} ${ZVA} ${ARGN} WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE code OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  set(rc "${code}" PARENT_SCOPE)
  set(out "${stdout}" PARENT_SCOPE)
  set(err "${stderr}" PARENT_SCOPE)
endfunction()

function(fail what)
  message(FATAL_ERROR "${what}: rc=${rc} out=[${out}] err=[${err}]")
endfunction()

# A missing archive: "no such archive", exit 1, nothing created.
foreach(cmd list test extract)
  if(cmd STREQUAL "extract")
    zva(${cmd} MISSING.ZVA dest)
  else()
    zva(${cmd} MISSING.ZVA)
  endif()
  string(FIND "${err}" "no such archive" hit)
  if(NOT rc EQUAL 1 OR hit EQUAL -1)
    fail("${cmd} on a missing archive")
  endif()
  if(EXISTS ${WORK}/MISSING.ZVA OR EXISTS ${WORK}/dest)
    message(FATAL_ERROR "${cmd} on a missing archive created a file")
  endif()
endforeach()

# Relative destinations that do not exist yet, in every form.
file(COPY ${SRC}/created.zva DESTINATION ${WORK})
foreach(dest o out out/ out2\\ ./out3 sub/deeper)
  zva(extract created.zva ${dest})
  if(NOT rc EQUAL 0)
    fail("extract to ${dest}")
  endif()
  string(REGEX REPLACE "[/\\\\]$" "" folder "${dest}")
  if(NOT EXISTS ${WORK}/${folder}/SETUP.INI)
    message(FATAL_ERROR "extract to ${dest} did not write ${folder}/SETUP.INI: ${err}")
  endif()
endforeach()

zva(--version)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^zva [0-9]+\\.[0-9][0-9]+\\.[0-9][0-9]+")
  fail("--version")
endif()

# A link back up the tree is skipped and named; the real files are stored.
file(MAKE_DIRECTORY ${WORK}/media/sub)
file(WRITE ${WORK}/media/a.txt "a")
file(WRITE ${WORK}/media/sub/b.txt "b")
file(CREATE_LINK ${WORK}/media ${WORK}/media/sub/loop RESULT linked SYMBOLIC)
if(linked EQUAL 0)
  zva(create linked.zva media)
  string(FIND "${err}" "loop: link to a folder, skipped" hit)
  if(NOT rc EQUAL 0 OR hit EQUAL -1)
    fail("create with a link to a folder")
  endif()
  zva(list linked.zva)
  string(REPLACE "\r" "" out "${out}")
  if(NOT out STREQUAL "A.TXT\nSUB\\B.TXT\n")
    fail("only the real files are stored")
  endif()
else()
  message(STATUS "no symbolic links here (${linked}); the link case is left out")
endif()

# A link to nothing is skipped and named; the archive is made of the rest.
file(REMOVE_RECURSE ${WORK}/media)
file(MAKE_DIRECTORY ${WORK}/media)
file(WRITE ${WORK}/media/a.txt "a")
file(CREATE_LINK ${WORK}/nowhere ${WORK}/media/gone.txt RESULT linked SYMBOLIC)
if(linked EQUAL 0)
  zva(create dangling.zva media)
  string(FIND "${err}" "gone.txt: link to nothing, skipped" hit)
  # Wine does not list a link to nothing at all, so only the native tool
  # gets to name it.
  if(NOT rc EQUAL 0 OR (hit EQUAL -1 AND "${RUN}" STREQUAL ""))
    fail("create with a link to nothing")
  endif()
  zva(list dangling.zva)
  string(REPLACE "\r" "" out "${out}")
  if(NOT out STREQUAL "A.TXT\n")
    fail("only the real file is stored")
  endif()
endif()

# A create that fails half-way leaves the archive it would replace as it was,
# and no temporary file.
file(REMOVE_RECURSE ${WORK}/media)
file(MAKE_DIRECTORY ${WORK}/media)
file(WRITE ${WORK}/media/a.txt "a")
file(WRITE ${WORK}/media/a_name_that_is_much_longer_than_fifty_characters_in_all.txt "x")
file(COPY ${SRC}/created.zva DESTINATION ${WORK}/keep)
zva(create keep/created.zva media)
if(NOT rc EQUAL 1)
  fail("create with a name too long")
endif()
file(SHA256 ${SRC}/created.zva before)
file(SHA256 ${WORK}/keep/created.zva after)
file(GLOB left ${WORK}/keep/*)
list(LENGTH left count)
if(NOT before STREQUAL after OR NOT count EQUAL 1)
  message(FATAL_ERROR "a failed create changed the archive or left files: ${left}")
endif()

# A damaged directory (the first name length is 51, the ASCII "3"): the
# catalogue's message, its Czech letters in UTF-8.
string(REPEAT "A" 603 rest)
file(WRITE ${WORK}/damaged.zva "3${rest}")
zva(list damaged.zva)
string(FIND "${err}" "(7711) Archiv je poškozen" hit)
if(NOT rc EQUAL 1 OR hit EQUAL -1)
  fail("the catalogue's message in UTF-8")
endif()
