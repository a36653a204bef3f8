# SPDX-License-Identifier: MIT
# Compiles one language's .ts file into its .qm, and fails when a text of
# the sources has no finished translation in it: the .ts is first brought
# up to date with the sources in a copy (so a text added to the code and
# not yet in the .ts counts as missing), then lrelease reports what it
# left out.
#
#   cmake -DLUPDATE=... -DLRELEASE=... -DTS=de.ts -DSOURCES=list-file -DWORK=dir -DQM=out.qm -P Release.cmake
foreach(variable LUPDATE LRELEASE TS SOURCES WORK QM)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "Release.cmake: ${variable} is not set")
  endif()
endforeach()

get_filename_component(_name ${TS} NAME)
set(_copy ${WORK}/${_name})
file(MAKE_DIRECTORY ${WORK})
file(COPY_FILE ${TS} ${_copy})
execute_process(COMMAND ${LUPDATE} -silent -no-obsolete -locations none @${SOURCES} -ts ${_copy}
  RESULT_VARIABLE _status OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "lupdate failed on ${_name}:\n${_out}")
endif()
# Written under another name first: a failed check must leave no .qm that
# the next build takes as up to date.
set(_qm ${WORK}/${_name}.qm)
execute_process(COMMAND ${LRELEASE} ${_copy} -qm ${_qm}
  RESULT_VARIABLE _status OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "lrelease failed on ${_name}:\n${_out}")
endif()

# "Generated 180 translation(s) (180 finished and 0 unfinished)" and, for
# texts without any translation, "Ignored 3 untranslated source text(s)".
set(_unfinished 0)
set(_untranslated 0)
if(_out MATCHES "([0-9]+) unfinished")
  set(_unfinished ${CMAKE_MATCH_1})
endif()
if(_out MATCHES "Ignored ([0-9]+) untranslated")
  set(_untranslated ${CMAKE_MATCH_1})
endif()
if(NOT _out MATCHES "Generated [0-9]+ translation")
  message(FATAL_ERROR "lrelease said nothing about ${_name}:\n${_out}")
endif()
if(_unfinished GREATER 0 OR _untranslated GREATER 0)
  # Name the texts, so that the translator knows what to do.
  file(READ ${_copy} _xml)
  set(_space "[ \n\r\t]*")
  set(_notes "(<oldsource>[^<]*</oldsource>${_space})?(<comment>[^<]*</comment>${_space})?")
  string(APPEND _notes "(<extracomment>[^<]*</extracomment>${_space})?")
  string(REGEX MATCHALL "<source>[^<]*</source>${_space}${_notes}<translation type=\"unfinished\"" _open "${_xml}")
  set(_texts "")
  foreach(_entry IN LISTS _open)
    string(REGEX REPLACE "^<source>([^<]*)</source>.*" "\\1" _text "${_entry}")
    string(APPEND _texts "\n    ${_text}")
  endforeach()
  message(FATAL_ERROR
    "${_name}: ${_unfinished} unfinished and ${_untranslated} missing translation(s):${_texts}\n"
    "Run `cmake --build <build dir> --target update-translations`, translate these texts in "
    "app/translations/${_name} and remove their type=\"unfinished\".")
endif()
get_filename_component(_qm_dir ${QM} DIRECTORY)
file(MAKE_DIRECTORY ${_qm_dir})
file(RENAME ${_qm} ${QM})
