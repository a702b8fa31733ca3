# Tests and test helpers the Windows build leaves out for now. Each either
# starts its peers through POSIX calls (fork, Unix sockets, /proc, signals)
# or links a test helper that does; the Windows forms of those helpers are
# not written yet. The programs and libraries they test build for Windows.
set(QUENOR_WINDOWS_PENDING
  # Test helpers.
  quenor_core_backup_testing
  quenor_listener_testing
  quenor_media_unlock_testing
  quenor_network_testing
  quenor_service_ipc_testing
  # Test programs.
  cmd_core_control_tests
  cmd_core_queries_tests
  cmd_listener_tests
  cmd_media_unlock_tests
  cmd_profile_create_tests
  cmd_profile_import_tests
  cmd_profile_ops_tests
  cmd_tests
  cmd_update_tests
  config_holder_tests
  config_store_tests
  core_backup_tests
  core_manager_tests
  enhance_tests
  executor_tests
  feat_backup_webdav_tests
  feat_clash_tests
  feat_core_upgrade_tests
  feat_proxy_view_tests
  feat_subscription_tests
  help_file_log_tests
  help_file_tests
  lifecycle_tests
  listener_tests
  media_unlock_probe_tests
  mihomo_control_tests
  network_tests
  page_bridge_tests
  service_ipc_tests
  service_link_ops_tests
  startup_tests
  toggles_tests
  tray_action_tests
  updater_tests
  utils_tests
)
