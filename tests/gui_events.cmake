# The window's event handling runs in the unit tests against a fake form: its
# source is compiled in without main().
target_sources(unit_tests PRIVATE ${PROJECT_SOURCE_DIR}/app/gui_csv_compat_frozen.cpp
  ${PROJECT_SOURCE_DIR}/app/export_jobs.cc ${PROJECT_SOURCE_DIR}/app/popup_texts.cc
  ${PROJECT_SOURCE_DIR}/app/settings_dialog.cc ${PROJECT_SOURCE_DIR}/app/guide_file.cc)
set_source_files_properties(${PROJECT_SOURCE_DIR}/app/gui_csv_compat_frozen.cpp
  TARGET_DIRECTORY unit_tests PROPERTIES COMPILE_DEFINITIONS TALLYFOLD_GUI_NO_MAIN)
target_link_libraries(unit_tests PRIVATE tallyfold_brand)
