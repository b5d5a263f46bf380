# Fails when a library reaches one above it by an #include, anywhere in it:
#   base -> platform -> project -> shell -> record -> scene -> render -> account -> ui -> app
# when a platform backend (platform/<backend>/) includes another backend:
# backends are composed in the platform's shared code (platform/*.cpp);
# and when a library above the platform includes the header of a backend it
# does not link (all but egl and update are archived into the platform's core
# and reached through its interfaces; the doubles of null are for tests).
# Only the platform library includes the system's window, sound, camera and
# media headers (xcb, PulseAudio, V4L2, EGL, FFmpeg). The recording engine
# includes nothing of 'shell' and never waits for the main thread, and
# nothing in 'record' or 'account' includes the window registry (below).
# Outside base, platform and app no header declares a new process-wide
# singleton (a 'shared()' accessor) beyond those listed below.
#   cmake -DSOURCE_ROOT=<src folder> -P CheckLayering.cmake
cmake_policy(SET CMP0057 NEW)
set(ORDER base platform project shell record scene render account ui app)
set(BACKENDS x11 pulse v4l2 dbus egl ffmpeg atspi secrets update null)
set(OFFERED_BACKENDS egl update)
set(SYSTEM_ONLY_IN_PLATFORM "xcb/" "pulse/" "libavformat/" "libavcodec/" "libavutil/" "libswscale/"
    "libswresample/" "EGL/" "linux/videodev2")

set(failures "")
list(LENGTH ORDER count)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  list(GET ORDER ${index} lib)
  set(above "")
  if(index LESS last)
    math(EXPR next "${index} + 1")
    foreach(j RANGE ${next} ${last})
      list(GET ORDER ${j} higher)
      list(APPEND above ${higher})
    endforeach()
  endif()
  file(GLOB_RECURSE sources "${SOURCE_ROOT}/${lib}/*.cpp" "${SOURCE_ROOT}/${lib}/*.h")
  foreach(file ${sources})
    file(RELATIVE_PATH rel "${SOURCE_ROOT}" "${file}")
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${includes})
      foreach(higher ${above})
        if(line MATCHES "[\"<]${higher}/")
          string(APPEND failures "\n  ${rel} includes a header of '${higher}', above '${lib}': ${line}")
        endif()
      endforeach()
      if(NOT lib STREQUAL "platform")
        foreach(system ${SYSTEM_ONLY_IN_PLATFORM})
          if(line MATCHES "<${system}")
            string(APPEND failures "\n  ${rel} includes a system header only the platform may use: ${line}")
          endif()
        endforeach()
        foreach(backend ${BACKENDS})
          if(NOT backend IN_LIST OFFERED_BACKENDS AND line MATCHES "[\"<]platform/${backend}/")
            string(APPEND failures "\n  ${rel} includes the platform backend '${backend}' instead of its interface: ${line}")
          endif()
        endforeach()
      elseif(rel MATCHES "^platform/([^/]+)/")
        set(own "${CMAKE_MATCH_1}")
        foreach(backend ${BACKENDS})
          if(NOT backend STREQUAL own AND line MATCHES "[\"<]platform/${backend}/")
            string(APPEND failures "\n  ${rel} (backend '${own}') includes the backend '${backend}': ${line}")
          endif()
        endforeach()
      endif()
    endforeach()
  endforeach()
endforeach()

# The recording engine reports to its host and shows nothing itself: its files
# (record/RecordEngine*) include no header of the
# window registry or of anything else in 'shell', and never wait for the main
# thread (its queue would stall on the event loop, and the event loop on it).
file(GLOB engineFiles "${SOURCE_ROOT}/record/RecordEngine*")
foreach(file ${engineFiles})
  file(RELATIVE_PATH rel "${SOURCE_ROOT}" "${file}")
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]shell/")
  foreach(line ${includes})
    string(APPEND failures "\n  ${rel} is the recording engine, which reports to its host and opens no window: ${line}")
  endforeach()
  file(STRINGS "${file}" waits REGEX "runOnMainAndWait|waitServingMain|BlockingQueuedConnection")
  foreach(line ${waits})
    string(STRIP "${line}" line)
    string(APPEND failures "\n  ${rel} is the recording engine, which never waits for the main thread: ${line}")
  endforeach()
endforeach()

# The camera and permission managers and the account side report to hosts the
# application installs and show nothing themselves: nothing in 'record' or
# 'account' includes a header of the window registry.
set(WINDOW_REGISTRY_HEADERS WindowManager WindowIdentifiers WindowDelegate CameraPreviewView UpdateWindow)
foreach(lib record account)
  file(GLOB_RECURSE sources "${SOURCE_ROOT}/${lib}/*.cpp" "${SOURCE_ROOT}/${lib}/*.h")
  foreach(file ${sources})
    file(RELATIVE_PATH rel "${SOURCE_ROOT}" "${file}")
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]shell/")
    foreach(line ${includes})
      foreach(header ${WINDOW_REGISTRY_HEADERS})
        if(line MATCHES "shell/${header}\\.h")
          string(APPEND failures "\n  ${rel} reports to its host and opens no window itself: ${line}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

# No new process-wide singletons outside base, platform and app: an object
# that the whole process shares is reached through a 'shared()' accessor, and
# such accessors grew where a window's own services should have been passed
# in. The ones that exist are listed; a header elsewhere that declares
# another fails.
set(SINGLETON_LIBS_ALLOWED base platform app)
set(KNOWN_SINGLETONS
  account/AccountClient.h account/AuthService.h account/AuthViewModel.h account/SettingsViewModel.h
  account/UserManager.h account/UserStore.h project/LanguageManager.h project/ProjectManager.h project/Store.h
  record/AudioDeviceManager.h record/AudioManager.h record/CameraManager.h record/CameraRecorder.h
  record/CaptureEnvironment.h record/DisplayState.h record/MicrophoneRecorder.h record/PermissionManager.h
  record/RecordEngine.h record/RecordingPauseState.h record/RecordingStateManager.h scene/WallpaperCache.h
  shell/GlobalShortcuts.h shell/TimeUpdater.h shell/UpdateController.h shell/WindowManager.h
  ui/editor/ExportButtonServices.h ui/recording/AreaDevices.h
  ui/recording/MainWindowServices.h ui/recording/RecordingControlBar.h)
foreach(lib ${ORDER})
  if(lib IN_LIST SINGLETON_LIBS_ALLOWED)
    continue()
  endif()
  file(GLOB_RECURSE headers "${SOURCE_ROOT}/${lib}/*.h")
  foreach(file ${headers})
    file(RELATIVE_PATH rel "${SOURCE_ROOT}" "${file}")
    if(rel IN_LIST KNOWN_SINGLETONS)
      continue()
    endif()
    file(STRINGS "${file}" accessors REGEX "[ \t&*]shared[(][)][ \t]*(;|const|[{])")
    foreach(line ${accessors})
      if(NOT line MATCHES "^[ \t]*//")
        string(STRIP "${line}" line)
        string(APPEND failures "\n  ${rel} declares a new process-wide singleton (only base, platform and app may; pass a window's services in instead): ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "Layering broken:${failures}")
endif()
