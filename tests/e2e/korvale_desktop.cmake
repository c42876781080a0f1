# The desktop end to end: korvale-desktop started as a process under Xvfb on
# a fresh state folder, with the korvaled it starts itself.
if(TARGET korvale-desktop)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KORVALE_DESKTOP_X11 REQUIRED IMPORTED_TARGET x11)
  add_executable(korvale_desktop_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_test.cpp)
  target_compile_options(korvale_desktop_e2e_test PRIVATE ${KORVALE_WARNINGS})
  target_link_libraries(korvale_desktop_e2e_test PRIVATE host_client host_client_testing model store test_support
                        PkgConfig::KORVALE_DESKTOP_X11 GTest::gtest_main)
  korvale_runs(korvale_desktop_e2e_test korvale-desktop korvaled)
  korvale_gtest(korvale_desktop_e2e_test
    PROPERTIES LABELS window TIMEOUT 240
               ENVIRONMENT "KORVALE_DESKTOP=$<TARGET_FILE:korvale-desktop>")
endif()

# The canvas driven through the X server: keys and the pointer sent with
# XTest, the window's pixels read back, the results checked on the desktop's
# korvaled and in the canvas file. One program per area of the canvas, each
# test with its own Xvfb and state folder.
if(TARGET korvale-desktop AND TARGET korvale)
  pkg_check_modules(KORVALE_DESKTOP_XTST REQUIRED IMPORTED_TARGET xtst)
  # TIMEOUT <seconds> after the sources for a test longer than 400 s (one
  # that waits for rounds a minute apart).
  function(korvale_desktop_x_test name)
    cmake_parse_arguments(X "" "TIMEOUT" "" ${ARGN})
    if(NOT X_TIMEOUT)
      set(X_TIMEOUT 400)
    endif()
    add_executable(${name} ${X_UNPARSED_ARGUMENTS})
    target_compile_options(${name} PRIVATE ${KORVALE_WARNINGS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PRIVATE app_core bridge_net model store platform_text host_client_testing
                          korvaled_testing secrets secrets_testing test_support PkgConfig::KORVALE_DESKTOP_X11
                          PkgConfig::KORVALE_DESKTOP_XTST GTest::gtest_main)
    korvale_runs(${name} korvale-desktop korvaled korvale)
    korvale_gtest(${name}
      PROPERTIES LABELS window TIMEOUT ${X_TIMEOUT}
                 ENVIRONMENT "KORVALE_DESKTOP=$<TARGET_FILE:korvale-desktop>")
  endfunction()

  korvale_desktop_x_test(korvale_desktop_canvas_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_canvas_test.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_accounts_test.cpp)
  # Signing in to the stand-in cloud service from the sidebar, by code and
  # by single sign-on, with the session in a Secret Service of the test's own.
  # And self-update from the sidebar's offer, against a stand-in update
  # server and a manifest signed with the build's own key.
  korvale_desktop_x_test(korvale_desktop_cloud_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_cloud_test.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_update_test.cpp)
  target_link_libraries(korvale_desktop_cloud_e2e_test PRIVATE cloud_standin platform_sys installer_testing signing
                        platform_hash build_info)
  get_property(_e2e_seed GLOBAL PROPERTY KORVALE_SIGNING_SEED)
  get_property(_e2e_kid GLOBAL PROPERTY KORVALE_SIGNING_KID)
  target_compile_definitions(korvale_desktop_cloud_e2e_test PRIVATE KORVALE_SIGNING_SEED_FILE="${_e2e_seed}"
                                                                    KORVALE_SIGNING_KID="${_e2e_kid}")
  # Settings sync between two desktops, each with a keychain of its own, on
  # one stand-in service: a code from the first, then rounds both ways.
  korvale_desktop_x_test(korvale_desktop_sync_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_sync_test.cpp
                         TIMEOUT 900)
  target_link_libraries(korvale_desktop_sync_e2e_test PRIVATE cloud_standin settings_sync)
  # A session that uses what writes the data folder, under a umask that lets
  # others read: nothing in the state root is open to group or others.
  korvale_desktop_x_test(korvale_desktop_private_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_private_test.cpp
                         TIMEOUT 900)
  target_link_libraries(korvale_desktop_private_e2e_test PRIVATE cloud_standin settings_sync account installer_testing
                        signing platform_hash build_info)
  target_compile_definitions(korvale_desktop_private_e2e_test PRIVATE KORVALE_SIGNING_SEED_FILE="${_e2e_seed}"
                                                                      KORVALE_SIGNING_KID="${_e2e_kid}")
  # Two desktops on one stand-in cloud service: an organisation started and
  # joined from the team sheet, its policy set there and held on the
  # member's desktop, a shared role and arrangement used there.
  korvale_desktop_x_test(korvale_desktop_team_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_team_test.cpp
                         TIMEOUT 1200)
  target_link_libraries(korvale_desktop_team_e2e_test PRIVATE cloud_standin)
  # The context menu: the agents list under the pointer, a shared file deleted from its card.
  # The keyboard back on the canvas after a sheet closes, a title renamed by a double click.
  korvale_desktop_x_test(korvale_desktop_menu_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_menu_test.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_keyboard_test.cpp)
  # In-place rename and the delete question.
  korvale_desktop_x_test(korvale_desktop_rename_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_rename_test.cpp)
  # Saved views: the canvas file keeps them, Alt and a digit returns to them.
  korvale_desktop_x_test(korvale_desktop_views_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_views_test.cpp)
  # An entered terminal: the find bar, bracketed paste and opening links, on
  # a real login bash.
  korvale_desktop_x_test(korvale_desktop_terminal_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_terminal_test.cpp)
  # An agent's git sync request answered by the canvas view.
  korvale_desktop_x_test(korvale_desktop_git_sync_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_git_sync_test.cpp)
  # A bell out of view: one desktop notification on the test's own session
  # bus and one Alert cue through a stand-in player.
  korvale_desktop_x_test(korvale_desktop_cues_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_cues_test.cpp)
  target_link_libraries(korvale_desktop_cues_e2e_test PRIVATE platform_notifications_testing)
  # Two desktops on one host: the host's copy of their canvas kept in step.
  korvale_desktop_x_test(korvale_desktop_host_copy_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_host_copy_test.cpp)
  # The terminal service ended or hung under the desktop: banners, the restart prompt, terminals back.
  korvale_desktop_x_test(korvale_desktop_service_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_service_test.cpp)
  # The sidebar: Ctrl+B and the width in settings.json, removing a canvas from its row menu; F6
  # over the window's regions.
  korvale_desktop_x_test(korvale_desktop_sidebar_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_sidebar_test.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_regions_test.cpp)
  # The settings sheet: Ctrl+, and Reduce motion rewriting settings.json whole.
  korvale_desktop_x_test(korvale_desktop_settings_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_settings_test.cpp)
  # "Add project" through a stand-in folder chooser: the new workspace and its canvas, and cancel.
  korvale_desktop_x_test(korvale_desktop_project_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_project_test.cpp)
  # F1 and the palette hand the shipped guide's first page to a stand-in xdg-open.
  korvale_desktop_x_test(korvale_desktop_manual_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_manual_test.cpp)
  # The performance trace while a terminal prints.
  korvale_desktop_x_test(korvale_desktop_upkeep_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_upkeep_test.cpp)
  # Notes, project files, labels' words and a portal's address edited in
  # place, and a file tree's folder rows.
  korvale_desktop_x_test(korvale_desktop_editing_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_editing_test.cpp)
  # The arrangement library: a card drawn from a file and stamped by its button
  # or by a drag onto the canvas.
  korvale_desktop_x_test(korvale_desktop_arrangements_e2e_test
                         ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_arrangements_test.cpp)
  # Files dropped from outside onto the canvas and a terminal, and copied
  # files and pictures pasted on the canvas.
  korvale_desktop_x_test(korvale_desktop_drops_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_drops_test.cpp)
  # The while-you-were-away card after an absence, and its Dismiss.
  korvale_desktop_x_test(korvale_desktop_away_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_away_test.cpp)
  # A canvas opened on its active layer: the layer's document, its shell in
  # the worktree with the layer's variables, the chip and its menu.
  korvale_desktop_x_test(korvale_desktop_layer_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_layer_chip_test.cpp)
  target_link_libraries(korvale_desktop_layer_e2e_test PRIVATE layers)
  # An archived layer restored from the palette: shown at once, its chip
  # naming it.
  korvale_desktop_x_test(korvale_desktop_layer_restore_e2e_test
                         ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_layer_restore_test.cpp)
  target_link_libraries(korvale_desktop_layer_restore_e2e_test PRIVATE layers)
  # Usage statistics on: calls pulled from the desktop's korvaled into its
  # store, and a kill while pulling.
  korvale_desktop_x_test(korvale_desktop_usage_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_usage_test.cpp)
  target_link_libraries(korvale_desktop_usage_e2e_test PRIVATE usage_db usage_db_testing usage_stats)
  # The machine's managed policy limiting what starts, read from the test's
  # own folder through the test build's hook.
  if(KORVALE_TEST_HOOKS)
    korvale_desktop_x_test(korvale_desktop_policy_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_policy_test.cpp)
    target_link_libraries(korvale_desktop_policy_e2e_test PRIVATE platform_sys platform_json audit cloud_standin)
    target_compile_definitions(korvale_desktop_policy_e2e_test PRIVATE KORVALE_BIN="$<TARGET_FILE:korvale>")
  endif()
endif()

# The command palette through the X server: Ctrl+K, a typed title, Enter,
# and what the command changed: the canvas file, sound.json, the files it
# saved, the sheets drawn.
if(TARGET korvale-desktop AND TARGET korvale)
  add_executable(korvale_desktop_palette_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_palette_test.cpp)
  target_compile_options(korvale_desktop_palette_e2e_test PRIVATE ${KORVALE_WARNINGS})
  target_include_directories(korvale_desktop_palette_e2e_test PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(korvale_desktop_palette_e2e_test PRIVATE app_core audit bridge_net model store platform_text
                        host_client_testing korvaled_testing secrets secrets_testing test_support PkgConfig::KORVALE_DESKTOP_X11
                        PkgConfig::KORVALE_DESKTOP_XTST GTest::gtest_main)
  korvale_runs(korvale_desktop_palette_e2e_test korvale-desktop korvaled korvale)
  korvale_gtest(korvale_desktop_palette_e2e_test
    PROPERTIES LABELS window TIMEOUT 400
               ENVIRONMENT "KORVALE_DESKTOP=$<TARGET_FILE:korvale-desktop>")
endif()

# Portal nodes with a real korvaled and a real headless browser.
if(TARGET korvale-desktop AND TARGET korvale AND TARGET cdp_testing)
  korvale_desktop_x_test(korvale_desktop_portal_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_portal_test.cpp)
  target_link_libraries(korvale_desktop_portal_e2e_test PRIVATE cdp_testing host_client)
endif()

# Moving the data folder: the desktop in its hand-off mode on a temporary
# home, a real korvaled on the old folder and a real git worktree; the
# desktop it starts again is the test build's recording stand-in.
if(TARGET korvale-desktop AND KORVALE_TEST_HOOKS)
  add_executable(korvale_desktop_data_move_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_data_move_test.cpp)
  target_compile_options(korvale_desktop_data_move_e2e_test PRIVATE ${KORVALE_WARNINGS})
  target_link_libraries(korvale_desktop_data_move_e2e_test PRIVATE host_client host_client_testing platform_sys store
                        test_support GTest::gtest_main)
  target_compile_definitions(korvale_desktop_data_move_e2e_test PRIVATE KORVALED_PROGRAM="$<TARGET_FILE:korvaled>")
  korvale_runs(korvale_desktop_data_move_e2e_test korvale-desktop korvaled)
  korvale_gtest(korvale_desktop_data_move_e2e_test
    PROPERTIES TIMEOUT 240 ENVIRONMENT "KORVALE_DESKTOP=$<TARGET_FILE:korvale-desktop>")
endif()
