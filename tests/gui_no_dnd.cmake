# The window with its drag-and-drop package hidden: it must work as before.
# Needs a display, the real reports and a private mount namespace (root).
if(TARGET tallyfold)
  add_test(NAME gui_no_dnd
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/gui_no_dnd.sh $<TARGET_FILE:tallyfold>
            ${TALLYFOLD_MT4_FIXTURES})
  # The window tests drive one X display: never two at once (ctest -j).
  set_tests_properties(gui_no_dnd PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60 RESOURCE_LOCK x_display)
endif()
