# Tests and test helpers the Windows build leaves out for now. Each either
# starts its peers through POSIX calls (fork, Unix sockets, /proc, signals),
# calls POSIX itself in its tests (rlimits, mkdtemp, getuid, prctl, a path's
# c_str() as char) or links a test helper that does; the Windows forms are
# not written yet. The programs and libraries they test build for Windows.
set(QUENOR_WINDOWS_PENDING
  # Test helpers.
  quenor_core_backup_testing
  quenor_network_testing
  # Test programs.
  cmd_core_control_tests
  cmd_core_queries_tests
  cmd_profile_create_tests
  cmd_profile_import_tests
  cmd_profile_ops_tests
  cmd_tests
  cmd_update_tests
  config_holder_tests
  config_store_tests
  core_backup_tests
  enhance_tests
  feat_backup_webdav_tests
  feat_clash_tests
  feat_core_upgrade_tests
  feat_proxy_view_tests
  feat_subscription_tests
  help_file_log_tests
  help_file_tests
  mihomo_control_tests
  network_tests
  page_bridge_tests
  service_link_ops_tests
  startup_tests
  updater_tests
  utils_tests
)

# Single tests of the programs above that fail under Wine, each program's
# as a GoogleTest filter with its reason; they run on Linux.
# app_context_tests: Wine makes no symbolic links.
set(QUENOR_WINDOWS_PENDING_app_context_tests
  IconServingTest.RefusesALinkLeadingOutOfTheFolder
)
# cmd_listener_tests: Wine refuses INTERNET_OPTION_PROXY_SETTINGS_CHANGED
# (12009), so the system proxy clear of each core start fails there.
set(QUENOR_WINDOWS_PENDING_cmd_listener_tests
  SaveProxyPortsTest.AFailedTemplateWriteBringsBackTheRuntimeFileAndTheCore
  SaveProxyPortsTest.ANewPortRestartsTheCoreOnItWritesBothFilesAndCommits
  SaveProxyPortsTest.ErrorsAndConflictsLeaveFilesLayersAndCoreUnchanged
)
# core_manager_tests: the tests put a shell script in the core program's place.
set(QUENOR_WINDOWS_PENDING_core_manager_tests
  UpdateGateTest.ARestartInsideAProfilesChangeDoesNotWaitForTheSelections
  UpdateGateTest.FailedProfilesSaveAppliesThePreviousProfilesAgain
  UpdateGateTest.FailedRegenerationIsInvalidAndKeepsTheRuntime
  UpdateGateTest.ProfilesChangeIsSavedOnlyWhenTheCoreTakesIt
  UpdateGateTest.RealUpdateTellsHowTheCoreTookIt
  UpdateGateTest.TwoUpdatesAtOnceGiveOneBusy
  UpdateGateTest.UnforcedUpdateRightAfterAnotherIsDebounced
)
# executor_tests: Wine refuses INTERNET_OPTION_PROXY_SETTINGS_CHANGED
# (12009), so the system proxy clear of each core start fails there.
set(QUENOR_WINDOWS_PENDING_executor_tests
  ExecutorTest.CoreConfigurationPatchesRunTheirEffects
  ExecutorTest.FailureAfterARestartRestoresTheFilesButKeepsTheNewRuntime
  ExecutorTest.SettingsPatchesRunTheirEffectsInCodeOrder
  ExecutorTest.TrayFailureOfACoreConfigurationPatchIsOnlyLogged
  ExecutorTest.TwoFailedRestoresAreJoinedUnderTheFirstFailure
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
# lifecycle_tests: Wine refuses INTERNET_OPTION_PROXY_SETTINGS_CHANGED
# (12009), so the system proxy write or clear of each core start fails there;
# two put a shell script in the core program's place, one /bin/sleep; one
# reads the core's command line and environment from /proc.
set(QUENOR_WINDOWS_PENDING_lifecycle_tests
  ApplyAfterStartTest.ReadinessRevokedDuringTheWriteClearsItAgain
  SidecarExecutionTest.NoSidecarStartsWhileAnotherHolderOwnsCoreExecution
  SidecarExecutionTest.StrayCoreOfThisRootGetsTheTranslatedTextInFront
  SidecarExecutionTest.TheSidecarHoldsTheLockUntilItEndsAndARestartTakesItAgain
  SidecarTest.CoreEndingAtStartIsReportedByItsCodeOrItsSignal
  SidecarTest.CoreThatExitsAtOnceEndsTheReadinessWait
  SidecarTest.CrashIsRecordedByTheExitMonitorAndANewStartWorks
  SidecarTest.FailedMoveBlocksTheLaunchStartUntilALaterCheckSucceeds
  SidecarTest.HeldMixedPortMovesTheCoreToTheNextFreePort
  SidecarTest.NoCoreOutlivesAKilledClient
  SidecarTest.RestartReplacesTheCoreAndStopEndsIt
  SidecarTest.SavedNodeIsSelectedOnceAfterStart
  SidecarTest.StartsWithItsArgumentsEnvironmentAndRuntimeFile
  SidecarTest.WaitsForADelayedControllerSocket
  StartDecisionTest.FailedStartOnAHeldMixedPortIsRetriedOnTheFallbackPort
  StartDecisionTest.UnreachableServiceFallsBackToTheSidecar
  StartDecisionTest.WaitWithAnIncompatibleServiceStartsTheSidecarWithItsReason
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
# service_ipc_tests: two put a shell script in the installer's place; the
# declined elevation is the Linux platform's test hook (Wine runs every
# program as administrator, so no prompt is there to decline).
set(QUENOR_WINDOWS_PENDING_service_ipc_tests
  InstallerTest.ArgumentsReachTheInstallerInOrder
  InstallerTest.DeclinedElevationFailsTheInstallation
  InstallerTest.ExitCodeAndFailureLineDecideTheOutcome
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
# toggles_tests: Wine refuses INTERNET_OPTION_PROXY_SETTINGS_CHANGED (12009),
# so the system proxy clear of each core start fails there.
set(QUENOR_WINDOWS_PENDING_toggles_tests
  TogglesTest.ATurnOffRefusedByARunningUpdateIsMadeWhenTheUpdateEnds
  TogglesTest.ProxyStillSwitchesOffWhenClosingConnectionsFails
  TogglesTest.ReconciliationOutcomeByServiceHealth
  TogglesTest.SystemProxyOnAndOffClosingConnectionsFirst
  TogglesTest.TunWithoutServiceAndElevationIsTurnedOffAgain
)
# tray_action_tests: Wine refuses INTERNET_OPTION_PROXY_SETTINGS_CHANGED
# (12009), so the system proxy clear of each core start fails there; the
# opened folders are read from the Linux desktop stand-in's record.
set(QUENOR_WINDOWS_PENDING_tray_action_tests
  TrayActionsTest.ACoreSlowerThanOneSecondGivesAMenuWithoutGroups
  TrayActionsTest.ACoreThatStaysDownTurnsTheTrayToItsRestartAndTheRestartBringsItBack
  TrayActionsTest.ClosingConnectionsOfAStoppedCoreIsLogged
  TrayActionsTest.CopyRefusalIsLoggedAndCopiesNothing
  TrayActionsTest.CoreRestartDuringAProfileSwitchIsRefused
  TrayActionsTest.FolderIdsOpenTheirFoldersAsTheyAre
  TrayActionsTest.MenuIdsReachTheirOperations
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
