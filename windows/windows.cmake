# The Windows build (MinGW-w64, see toolchain-mingw64.cmake): the static
# libraries of the prefix built by deps.sh, the icon, and the resources
# (icon, manifest, version) of both programs. Included by the top-level
# CMakeLists.txt when building for Windows.
enable_language(RC)
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -c 65001")

if(NOT TALLYFOLD_WINDOWS_PREFIX)
  message(FATAL_ERROR "TALLYFOLD_WINDOWS_PREFIX: the prefix of the static libraries (windows/deps.sh prints it)")
endif()
set(TALLYFOLD_WINDOWS_DIR ${CMAKE_CURRENT_LIST_DIR})

# GCC keeps the stack aligned to 16 bytes on Windows, yet spills 32-byte
# AVX2 values with aligned moves (engine/simd-x86.hpp): the assembler makes every
# such move an unaligned one.
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-Wa,-muse-unaligned-vector-move>)

# The icon: the drawn SVG at each size Windows asks for, in one .ico.
find_program(TALLYFOLD_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(TALLYFOLD_MAGICK_CONVERT convert REQUIRED)
set(TALLYFOLD_ICON ${CMAKE_BINARY_DIR}/windows/tallyfold.ico)
set(icon_pngs)
set(icon_commands)
foreach(size 16 20 24 32 40 48 64 256)
  set(png ${CMAKE_BINARY_DIR}/windows/icon-${size}.png)
  list(APPEND icon_pngs ${png})
  list(APPEND icon_commands COMMAND ${TALLYFOLD_RSVG_CONVERT} -w ${size} -h ${size}
       ${TALLYFOLD_WINDOWS_DIR}/tallyfold.svg -o ${png})
endforeach()
add_custom_command(OUTPUT ${TALLYFOLD_ICON}
  ${icon_commands}
  COMMAND ${TALLYFOLD_MAGICK_CONVERT} ${icon_pngs} ${TALLYFOLD_ICON}
  DEPENDS ${TALLYFOLD_WINDOWS_DIR}/tallyfold.svg
  COMMENT "Drawing the icon")
add_custom_target(tallyfold_icon DEPENDS ${TALLYFOLD_ICON})

# Icon, manifest and version resource for PROGRAM (the target of that name),
# described by DESCRIPTION; WITH_TK adds Tk's own resources.
function(tallyfold_windows_resources program description with_tk)
  set(TALLYFOLD_PROGRAM ${program})
  set(TALLYFOLD_DESCRIPTION "${description}")
  set(TALLYFOLD_WITH_TK ${with_tk})
  set(TALLYFOLD_VERSION4 "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  set(TALLYFOLD_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(TALLYFOLD_MANIFEST ${CMAKE_BINARY_DIR}/windows/${program}.manifest)
  set(rc ${CMAKE_BINARY_DIR}/windows/${program}.rc)
  configure_file(${TALLYFOLD_WINDOWS_DIR}/tallyfold.manifest.in ${TALLYFOLD_MANIFEST} @ONLY)
  configure_file(${TALLYFOLD_WINDOWS_DIR}/tallyfold.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES
    OBJECT_DEPENDS "${TALLYFOLD_ICON};${TALLYFOLD_MANIFEST}"
    INCLUDE_DIRECTORIES ${TALLYFOLD_WINDOWS_PREFIX}/share/tk8.6-rc)
  target_sources(${program} PRIVATE ${rc})
  add_dependencies(${program} tallyfold_icon)
endfunction()

# Static Tcl, Tk and tkdnd for the window, with the system libraries they use.
function(tallyfold_windows_link_tk target)
  set(lib ${TALLYFOLD_WINDOWS_PREFIX}/lib)
  target_include_directories(${target} PRIVATE ${TALLYFOLD_WINDOWS_PREFIX}/include)
  target_compile_definitions(${target} PRIVATE STATIC_BUILD)
  target_link_libraries(${target} PRIVATE ${lib}/libtkdnd.a ${lib}/libtk86.a ${lib}/libtkstub86.a
    ${lib}/libtcl86.a ${lib}/libtclstub86.a
    netapi32 kernel32 user32 advapi32 userenv ws2_32 gdi32 comdlg32 imm32 comctl32 shell32 uuid ole32 oleaut32)
endfunction()
