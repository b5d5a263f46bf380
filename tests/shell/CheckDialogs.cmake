# Fails when a dialog, message box or file panel is made anywhere in the
# sources but the one place that makes them (ui/common/Dialogs): one made
# elsewhere would miss its owner, plain text, modality, deletion or the rule
# that a button throwing work away is never the default.
set(KINDS "QMessageBox|QFileDialog|QInputDialog|QDialog|QProgressDialog|QErrorMessage|QColorDialog|QFontDialog")
set(PATTERNS
  "new[ \t]+(${KINDS})[ \t]*[({]"                       # made on the heap
  "(${KINDS})::(information|warning|critical|question|about|aboutQt|get[A-Za-z]*)[ \t]*\\("  # Qt's own one-call dialogs
  "(public|protected|private)[ \t]+(${KINDS})[ \t]*[{,]" # derived
  "[:,][ \t]*(${KINDS})[ \t]*\\("                        # a base made in a constructor
  "^[ \t]*(${KINDS})[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]*[({]" # made on the stack
)
file(GLOB_RECURSE sources "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h")
set(found "")
foreach(file ${sources})
  if(file MATCHES "/ui/common/Dialogs\\.(h|cpp)$")
    continue()
  endif()
  file(STRINGS "${file}" lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    foreach(pattern ${PATTERNS})
      if(line MATCHES "${pattern}")
        string(APPEND found "\n  ${file}:${number}: ${line}")
        break()
      endif()
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "Dialogs made outside ui/common/Dialogs:${found}")
endif()
message(STATUS "Every dialog is made in ui/common/Dialogs")
