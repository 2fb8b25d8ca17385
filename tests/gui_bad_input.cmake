# Bad input through the desktop window (the command line's table, pasted into
# the real program under the current X display). Skipped without a display
# or without the real reports.
if(TARGET tallyfold AND NOT WIN32)
  add_test(NAME gui_bad_input
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/gui_bad_input.sh $<TARGET_FILE:tallyfold> $<TARGET_FILE:tallyfold-cli>
            ${TALLYFOLD_MT4_FIXTURES} "${TALLYFOLD_POPUP_CREDIT}")
  set_tests_properties(gui_bad_input PROPERTIES RESOURCE_LOCK x_display SKIP_RETURN_CODE 77 TIMEOUT 180)
endif()
