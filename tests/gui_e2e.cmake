# The desktop window end to end: the real program under the current X display
# (scripts/test provides a private Xvfb). Skipped without a display
# or without the real reports.
if(TARGET tallyfold AND NOT WIN32)
  add_test(NAME gui_e2e
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/gui_e2e.sh $<TARGET_FILE:tallyfold> $<TARGET_FILE:tallyfold-cli>
            ${TALLYFOLD_MT4_FIXTURES} "${TALLYFOLD_BRAND_LABEL}" "${TALLYFOLD_POPUP_CREDIT}"
            "${TALLYFOLD_SITE_URL}")
  # The window tests drive one X display: never two at once (ctest -j).
  set_tests_properties(gui_e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 RESOURCE_LOCK x_display)
endif()
