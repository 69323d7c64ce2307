# The Windows build: a GUI program, and every executable of the build tree in one folder with the
# DLLs and plugins it loads, so that Vorenta, the tools and the suites run there under Wine as
# they do from the zip.
set_target_properties(Vorenta PROPERTIES WIN32_EXECUTABLE ON)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(qt_bin ${qt_core_dll} DIRECTORY)
get_filename_component(qt_prefix ${qt_bin} DIRECTORY)
# The compiler's run-time DLLs, where the compiler itself finds them.
set(VORENTA_RUNTIME_DLLS "")
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}")
    message(FATAL_ERROR "The compiler has no ${dll}")
  endif()
  list(APPEND VORENTA_RUNTIME_DLLS ${path})
endforeach()
set(VORENTA_QT_DLLS ${qt_bin}/Qt6Core.dll ${qt_bin}/Qt6Gui.dll ${qt_bin}/Qt6Widgets.dll
                    ${qt_bin}/Qt6Network.dll)
set(VORENTA_QT_PLATFORM ${qt_prefix}/plugins/platforms/qwindows.dll)

file(COPY ${VORENTA_RUNTIME_DLLS} ${VORENTA_QT_DLLS} ${qt_bin}/Qt6Test.dll
     DESTINATION ${CMAKE_BINARY_DIR})
file(COPY ${VORENTA_QT_PLATFORM} ${qt_prefix}/plugins/platforms/qoffscreen.dll
     DESTINATION ${CMAKE_BINARY_DIR}/platforms)

# What the installer and the zip hold, for cmake/windows/package.sh.
list(JOIN VORENTA_RUNTIME_DLLS " " runtime_dlls)
list(JOIN VORENTA_QT_DLLS " " qt_dlls)
file(WRITE ${CMAKE_BINARY_DIR}/package-files.sh
     "version=${PROJECT_VERSION}\nruntime_dlls=\"${runtime_dlls}\"\nqt_dlls=\"${qt_dlls}\"\n"
     "qt_platform=\"${VORENTA_QT_PLATFORM}\"\nstrip=\"${CMAKE_STRIP}\"\n")
