# zvrepo as the people who set up an installation meet it: --help lists the
# commands, every value kind written with set reads back with its kind, a
# missing key or value exits 1, bad arguments exit 2 before the store is
# touched, values that cannot be stored exit 1 with nothing written, check
# reads the store, delete removes a key with everything below it, register and
# install-path write the places the framework reads. Runs under Wine.
#   -DZVREPO=<tool> -DRUN=<emulator> -DWORK=<scratch>
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(STORE ${WORK}/cli.zvdb)

# Runs zvrepo on the test's store; sets rc and out in the caller.
function(zvrepo)
  execute_process(COMMAND ${RUN} ${ZVREPO} --store ${STORE} ${ARGN} WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE code OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  set(rc "${code}" PARENT_SCOPE)
  string(STRIP "${stdout}" stdout)
  set(out "${stdout}" PARENT_SCOPE)
  set(err "${stderr}" PARENT_SCOPE)
endfunction()
function(expect code what)
  if(NOT rc EQUAL ${code})
    message(FATAL_ERROR "${what}: rc=${rc} (expected ${code}) out=[${out}] err=[${err}]")
  endif()
endfunction()

execute_process(COMMAND ${RUN} ${ZVREPO} --help RESULT_VARIABLE rc OUTPUT_VARIABLE out)
expect(0 "--help")
foreach(cmd list get set delete register install-path)
  string(FIND "${out}" "  ${cmd} " hit)
  if(hit EQUAL -1)
    message(FATAL_ERROR "--help does not list ${cmd}: ${out}")
  endif()
endforeach()

# Every kind reads back with its kind (the first word of get's answer).
foreach(case "string;Ahoj;string" "integer;-42;integer" "boolean;true;boolean" "float;2.5;float"
             "currency;12.3456;currency" "datetime;2026-12-15 10:30:00;datetime" "binary;00FF10;binary")
  list(GET case 0 kind)
  list(GET case 1 value)
  list(GET case 2 expected)
  zvrepo(set 1 \\Kinds V_${kind} ${kind} "${value}")
  expect(0 "set ${kind}")
  zvrepo(get 1 \\Kinds V_${kind})
  expect(0 "get ${kind}")
  string(REGEX MATCH "^[a-z]+" got "${out}")
  if(NOT got STREQUAL expected)
    message(FATAL_ERROR "${kind} read back as [${out}]")
  endif()
endforeach()

zvrepo(get 1 \\Kinds Missing)
expect(1 "a missing value")
zvrepo(get 1 \\NoSuchKey V)
expect(1 "a missing key")
zvrepo(set 1 \\Kinds N integer notanumber)
expect(2 "a value that does not fit its kind")
zvrepo(get 256 \\Kinds V)
expect(2 "a root beyond 255")
zvrepo(frobnicate)
expect(2 "an unknown command")
zvrepo(register not-a-guid Lib.dll)
expect(2 "a class id that is none")

# Values that are well formed but cannot be stored exit 1 and write nothing;
# the ends of the currency range are kept exactly.
foreach(case "currency;922337203685477.9999" "currency;-922337203685477.5809" "currency;99999999999999999999"
             "datetime;2024-02-30" "datetime;2023-02-29" "datetime;2024-04-31 10:00:00" "integer;2147483648"
             "float;nan" "float;inf" "float;-inf")
  list(GET case 0 kind)
  list(GET case 1 value)
  zvrepo(set 1 \\Refused V ${kind} "${value}")
  expect(1 "${kind} ${value}")
  if(err STREQUAL "")
    message(FATAL_ERROR "${kind} ${value} was refused without a word")
  endif()
  zvrepo(get 1 \\Refused V)
  expect(1 "nothing written for ${kind} ${value}")
endforeach()
foreach(case "currency;922337203685477.5807" "currency;-922337203685477.5808" "datetime;2024-02-29 23:59:59")
  list(GET case 0 kind)
  list(GET case 1 value)
  zvrepo(set 1 \\Ends V ${kind} "${value}")
  expect(0 "${kind} ${value}")
  zvrepo(get 1 \\Ends V)
  if(NOT out STREQUAL "${kind} ${value}")
    message(FATAL_ERROR "${kind} ${value} read back as [${out}]")
  endif()
endforeach()

zvrepo(check)
expect(0 "check of a sound store")

# A key with ".." and empty segments is a plain key, not a folder.
zvrepo(set 1 "\\a\\..\\\\b" V string plain)
expect(0 "set under a key with .. and an empty segment")
zvrepo(get 1 "\\a\\..\\\\b" V)
expect(0 "get under a key with .. and an empty segment")
if(EXISTS ${WORK}/b OR EXISTS ${WORK}/a)
  message(FATAL_ERROR "a key path reached the file system")
endif()

zvrepo(set 1 \\Tree\\Deep\\Er V integer 1)
expect(0 "set deep")
zvrepo(delete 1 \\Tree)
expect(0 "delete a key")
zvrepo(get 1 \\Tree\\Deep\\Er V)
expect(1 "a value below a deleted key")
zvrepo(delete 1 \\Tree)
expect(1 "delete of a missing key")

zvrepo(register {5A0E7C31-2B64-4D1F-9E8A-6C3B1D0F7A21} C:\\T7\\Calc.dll --internal)
expect(0 "register")
zvrepo(list 3)
expect(0 "list root 3")
foreach(part "Internal" "Remote" "C:\\T7\\Calc.dll")
  string(FIND "${out}" "${part}" hit)
  if(hit EQUAL -1)
    message(FATAL_ERROR "the registration lacks ${part}: ${out}")
  endif()
endforeach()
zvrepo(install-path C:\\T7)
expect(0 "install-path")
zvrepo(get 0 \\INSTALL Path)
expect(0 "the installation folder")
if(NOT out STREQUAL "string C:\\T7")
  message(FATAL_ERROR "install-path stored [${out}]")
endif()
