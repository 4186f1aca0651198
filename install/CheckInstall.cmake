# Installs the build into a fresh prefix and checks what a user would start from there.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(path bin/varnok-viewer share/man/man1/varnok-viewer.1
             share/applications/varnok-viewer.desktop
             share/metainfo/org.varnok.viewer.metainfo.xml
             share/icons/hicolor/48x48/apps/varnok-viewer.png
             share/icons/hicolor/256x256/apps/varnok-viewer.png
             share/icons/hicolor/scalable/apps/varnok-viewer.svg)
    if(NOT EXISTS ${PREFIX}/${path})
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
execute_process(COMMAND ${emulator} ${PREFIX}/bin/varnok-viewer --version
                RESULT_VARIABLE result OUTPUT_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output MATCHES "Varnok Viewer 3\\.0")
    message(FATAL_ERROR "installed program's --version failed: ${result} ${output}")
endif()

# The program is stripped: no symbol table and no debug sections are left in it.
execute_process(COMMAND readelf -S ${PREFIX}/bin/varnok-viewer
                RESULT_VARIABLE result OUTPUT_VARIABLE sections)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "readelf failed on the installed program: ${result}")
endif()
if(sections MATCHES "\\.debug_|\\.symtab")
    message(FATAL_ERROR "the installed program is not stripped")
endif()
# The man page's header and footer, as every man reader shows them.
file(STRINGS ${PREFIX}/share/man/man1/varnok-viewer.1 header REGEX "^\\.(TH|Dt|Os)")
if(NOT header MATCHES "^\\.TH \"VARNOK-VIEWER\" \"1\" \"[^\"]+\" \"Varnok Viewer 3\\.0\" \"General Commands Manual\"$")
    message(FATAL_ERROR "the installed man page's header is ${header}")
endif()
file(READ ${PREFIX}/share/icons/hicolor/scalable/apps/varnok-viewer.svg svg)
if(NOT svg MATCHES "^<\\?xml.*<svg .*viewBox=\"0 0 32 32\".*</svg>")
    message(FATAL_ERROR "the scalable icon is no SVG document")
endif()
