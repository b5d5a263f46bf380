# Fails when a dialog, message box or file panel is made anywhere in the
# sources but the one place that makes them (ui/common/Dialogs), or a dialog
# is run in a nested event loop: one made elsewhere would miss its owner,
# plain text, modality, deletion or the rule that a button throwing work away
# is never the default. Every way C++ makes one counts: on the heap (also
# through make_unique or make_shared, and with the type on the next line), on
# the stack, as a temporary, as a base, or by Qt's one-call dialogs; exec()
# anywhere (dialogs open with open()).
#   cmake -DSOURCE_DIR=<folder> -P CheckDialogs.cmake
set(KINDS "QMessageBox|QFileDialog|QInputDialog|QDialog|QProgressDialog|QErrorMessage|QColorDialog|QFontDialog|QWizard|QPrintDialog|QPageSetupDialog|QPrintPreviewDialog")
set(TYPE "(::)?(${KINDS})")
set(PATTERNS
  "new[ \t]+${TYPE}[ \t]*[({;]"                                # made on the heap
  "make_(unique|shared)[ \t]*<[ \t]*${TYPE}[ \t]*>"              # ... by a helper
  "${TYPE}::(information|warning|critical|question|about|aboutQt|get[A-Za-z]*)[ \t]*\\("  # Qt's one-call dialogs
  "(public|protected|private)[ \t]+${TYPE}[ \t]*[{,]"            # derived
  "[:,][ \t]*${TYPE}[ \t]*[({]"                                  # a base made in a constructor
  "(^|[^A-Za-z0-9_:<])${TYPE}[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]*[;({=,)]" # made on the stack (or taken by value)
  "(^|[^A-Za-z0-9_:])${TYPE}[ \t]*[({]"                          # a temporary
  "(\\.|->)[ \t]*exec[ \t]*\\("                                  # a nested event loop
)
file(GLOB_RECURSE sources "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h")
list(SORT sources)
set(found "")

# True (in `out`) when `text` matches any of the patterns.
function(matches_any text out)
  foreach(pattern ${PATTERNS})
    if(text MATCHES "${pattern}")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

foreach(file ${sources})
  if(file MATCHES "/ui/common/Dialogs\\.(h|cpp)$")
    continue()
  endif()
  # One list element per line: what CMake's lists give a meaning (a
  # semicolon, brackets, a backslash at a line's end) stands in for itself
  # until the line is read.
  file(READ "${file}" content)
  string(REPLACE "\\" "<bs>" content "${content}")
  string(REPLACE ";" "<sc>" content "${content}")
  string(REPLACE "[" "<lb>" content "${content}")
  string(REPLACE "]" "<rb>" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(number 0)
  set(previous "")
  set(previousHit FALSE)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(REPLACE "<sc>" ";" line "${line}")
    string(REPLACE "<lb>" "[" line "${line}")
    string(REPLACE "<rb>" "]" line "${line}")
    string(REPLACE "<bs>" "\\" line "${line}")
    # Comments name dialogs without making them.
    string(REGEX REPLACE "//.*$" "" line "${line}")
    if(line MATCHES "^[ \t]*(/\\*|\\*[ \t]|\\*$)")
      set(line "")
    endif()
    string(STRIP "${line}" stripped)
    # What C++ allows to stand on two lines ("new" at one's end, the type
    # on the next) is read as one.
    matches_any("${line}" hit)
    if(NOT hit AND NOT previousHit AND NOT previous STREQUAL "")
      matches_any("${previous} ${stripped}" hit)
    endif()
    if(hit)
      string(APPEND found "\n  ${file}:${number}: ${stripped}")
    endif()
    set(previous "${stripped}")
    set(previousHit ${hit})
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "Dialogs made (or run in a nested event loop) outside ui/common/Dialogs:${found}")
endif()
message(STATUS "Every dialog is made in ui/common/Dialogs")
