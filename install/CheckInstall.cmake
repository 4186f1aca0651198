# Installs the build into a fresh prefix and checks what a user would start from there.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(path bin/varnok-viewer share/man/man1/varnok-viewer.1
             share/applications/varnok-viewer.desktop
             share/icons/hicolor/48x48/apps/varnok-viewer.png
             share/icons/hicolor/256x256/apps/varnok-viewer.png)
    if(NOT EXISTS ${PREFIX}/${path})
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
execute_process(COMMAND ${PREFIX}/bin/varnok-viewer --version
                RESULT_VARIABLE result OUTPUT_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output MATCHES "Varnok Viewer 3\\.0")
    message(FATAL_ERROR "installed program's --version failed: ${result} ${output}")
endif()
