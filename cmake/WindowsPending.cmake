# Tests and test helpers the Windows build leaves out for now. Each either
# starts its peers through POSIX calls (fork, Unix sockets, /proc, signals),
# calls POSIX itself in its tests (rlimits, mkdtemp, getuid, prctl, a path's
# c_str() as char) or links a test helper that does; the Windows forms are
# not written yet. The programs and libraries they test build for Windows.
set(QUENOR_WINDOWS_PENDING
  # Test helpers.
  quenor_core_backup_testing
  quenor_listener_testing
  quenor_media_unlock_testing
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
  help_file_log_tests
  help_file_tests
  lifecycle_tests
  listener_tests
  media_unlock_probe_tests
  mihomo_control_tests
  page_bridge_tests
  service_ipc_tests
  service_link_ops_tests
  startup_tests
  toggles_tests
  tray_action_tests
  updater_tests
  utils_tests
)

# Single tests of the programs above that fail under Wine, each program's
# as a GoogleTest filter with its reason; they run on Linux.
# app_context_tests: Wine makes no symbolic links.
set(QUENOR_WINDOWS_PENDING_app_context_tests
  IconServingTest.RefusesALinkLeadingOutOfTheFolder
)
# feat_backup_restore_tests: Wine refuses INTERNET_OPTION_PROXY_SETTINGS_CHANGED
# (12009), so turning the system proxy off fails there; the partial proxy
# write is provoked through the Linux stand-in's fault hook.
set(QUENOR_WINDOWS_PENDING_feat_backup_restore_tests
  RestoreTest.AProxyLeftPartlyWrittenEndsTheRestoreAnOrdinaryFailureDoesNot
  RestoreTest.OnlyTheClientsFilesAreTakenAndWebDavValuesStay
)
# feat_backup_tests: the cross-device rename it provokes goes through
# Linux's /dev/shm and answers Linux's error text.
set(QUENOR_WINDOWS_PENDING_feat_backup_tests
  LocalBackupTest.AcrossVolumesTheArchiveIsCopiedAndTheTemporaryFileRemoved
)
# network_tests: Wine has no gb18030 code page (54936), which decodes GBK.
set(QUENOR_WINDOWS_PENDING_network_tests
  BodyTextTest.CharsetAndByteOrderMarkChooseTheDecoder
  FetchTest.StatusIsNoFailureAndTheBodyIsDecodedByItsCharset
)
# proxy_control_tests: Wine refuses INTERNET_OPTION_PROXY_SETTINGS_CHANGED
# (12009), so every proxy write ends failed there.
set(QUENOR_WINDOWS_PENDING_proxy_control_tests
  SystemProxyTest.AFailingFirstWriteStartsAnActiveGuardAgain
  SystemProxyTest.ASecondWriteFailingAfterTheFirstForcesBothOff
  SystemProxyTest.ClearRetriesFailedWindowsCallsAndLeavesAPendingFailure
  SystemProxyTest.EachModeSwitchesTheOldSettingOffBeforeTheNewOneOn
  SystemProxyTest.TheGuardWritesBackWithinAnIntervalOnlyWhileItIsOn
  SystemProxyTest.TwoClearsAtOnceWriteOnceAndReportOneResult
)
# setup_preset_tests: Wine keeps no file security descriptors, which make a
# file or folder private on Windows.
set(QUENOR_WINDOWS_PENDING_setup_preset_tests
  StageTest.TheFoldersAndFilesAreTheOwnersOnly
)
# setup_tests: Wine makes no symbolic links; the boxes and popups are read
# back through the Linux platform's recording responder, and no Windows test
# helper drives a real box yet.
set(QUENOR_WINDOWS_PENDING_setup_tests
  DialogsTest.*
  MachineChecksTest.ALinkInTheDataHomesPlaceCountsAsAConfiguration
)
# sysproxy_tests: Wine refuses INTERNET_OPTION_PROXY_SETTINGS_CHANGED (12009), so every proxy write ends failed there.
set(QUENOR_WINDOWS_PENDING_sysproxy_tests
  GuardTest.AValueAnotherProcessChangesIsWrittenBackWithinAnInterval
  WriteTest.AFailingRasEntryStopsTheWriteAsASystemCallFailure
  WriteTest.AFailingSizeQueryLeavesTheLanConnectionAlone
  WriteTest.AnIpv6HostIsWrittenInBracketsAndReadsBackEqual
  WriteTest.ManualProxyGoesToTheLanConnectionAndEveryRasEntryThenNotifies
  WriteTest.PacAndDirectWritesReplaceTheFlagsAndKeepTheStoredTexts
  WriteTest.WithoutRasEntriesOnlyTheLanConnectionIsWrittenAndBothNotificationsSent
)
# validate_tests: the tests put a shell script in the core program's place.
set(QUENOR_WINDOWS_PENDING_validate_tests
  CoreCheckTest.AcceptedInputsAreNotCheckedAgain
  CoreCheckTest.CheckRunningPastItsLimitIsStoppedAsTimeout
  CoreCheckTest.CoreIsRunInTestModeOnTheFileWithNothingElse
  CoreCheckTest.SecondCheckWhileOneRunsIsBusy
  CoreCheckTest.VerdictOfExitCodeAndOutput
  FileCheckTest.KindComesFromTheExtensionInAnyCase
  FileCheckTest.UnknownExtensionIsDecidedByTheContent
)
