# Tests and test helpers the Windows build leaves out, each with its reason
# beside it. The programs and libraries they test build for Windows.
set(QUENOR_WINDOWS_PENDING)

# Single tests of the programs above that fail under Wine, each program's
# as a GoogleTest filter with its reason; they run on Linux.
# app_context_tests: Wine makes no symbolic links.
set(QUENOR_WINDOWS_PENDING_app_context_tests
  IconServingTest.RefusesALinkLeadingOutOfTheFolder
)
# cmd_core_control_tests: one puts a shell script beside a link as the core,
# one a shell script for the upgrade; the declined elevation is the Linux
# platform's test hook.
set(QUENOR_WINDOWS_PENDING_cmd_core_control_tests
  CoreCommandsTest.AChangedCoreThatDoesNotStartIsReportedAsARestartFailure
  CoreCommandsTest.TheUpgradeAnswersItsReportOrItsCodedFailure
  ServiceCommandsTest.ARepairWhoseInstallerFailsIsCoded
)
# cmd_core_queries_tests: the shell refuses to open a folder that is not
# there, which the test leaves unmade to show the opener does not make it; a
# Windows environment holds no empty variable (an empty value removes it).
set(QUENOR_WINDOWS_PENDING_cmd_core_queries_tests
  AppCommandsTest.FoldersGoToTheOpenerAsTheyAreWithoutBeingMade
  CopyClashEnvTest.AnEmptyEnvironmentHostIsTheHost
)
# cmd_tests: Wine makes no symbolic links; a Windows file has no Unix mode
# to check for the owner's only.
set(QUENOR_WINDOWS_PENDING_cmd_tests
  BackupCommandsTest.ImportKeepsTheNameAndNeverReplaces
  BackupCommandsTest.ListingOrdersNamesDescendingAndLeavesOutWhatIsNoFile
)
# config_store_tests: the languages come from the system's list on Windows,
# not from the gettext variables.
set(QUENOR_WINDOWS_PENDING_config_store_tests
  KestrinLanguageTest.ThePlatformReadsTheGettextVariables
)
# core_backup_tests: the archive's entry headers are read with Debian's
# zipinfo, which a Wine prefix lacks; a Windows path is UTF-16, so a name with
# a stray byte is converted, never invalid.
set(QUENOR_WINDOWS_PENDING_core_backup_tests
  ArchiveTest.EntriesInOrderStoredWithTheirModes
  ArchiveTest.FailuresLeaveNoTemporaryFile
  ArchiveTest.NoProfilesFolderAndNoDnsFile
)
# enhance_tests: Wine makes no symbolic links.
set(QUENOR_WINDOWS_PENDING_enhance_tests
  DefaultDnsConfigTest.DirectoryCountsAsExistingButUnlookupablePathIsWritten
)
# feat_backup_restore_tests: the partial proxy write is provoked through the
# Linux stand-in's fault hook.
set(QUENOR_WINDOWS_PENDING_feat_backup_restore_tests
  RestoreTest.AProxyLeftPartlyWrittenEndsTheRestoreAnOrdinaryFailureDoesNot
)
# feat_backup_tests: the cross-device rename it provokes goes through
# Linux's /dev/shm and answers Linux's error text.
set(QUENOR_WINDOWS_PENDING_feat_backup_tests
  LocalBackupTest.AcrossVolumesTheArchiveIsCopiedAndTheTemporaryFileRemoved
)
# feat_core_upgrade_tests: under Wine the staged core's temporary file meets
# a sharing violation at its cleanup and the core moved aside stays, cause not
# found yet; the refused elevation is the Linux platform's test hook.
set(QUENOR_WINDOWS_PENDING_feat_core_upgrade_tests
  ServiceUpgradeTest.TheServiceTakesTheNewCore
  UpgradeTest.ACoreThatCannotStartIsRolledBack
  UpgradeTest.AForcedUpgradeWithAnEmptyArchiveLeavesTheCore
)
# help_file_tests: Wine makes no symbolic links; Wine reports a name too
# long for the system as absent, so the write fails at the replace.
set(QUENOR_WINDOWS_PENDING_help_file_tests
  AtomicWriteTest.UninspectableTargetFailsAndLeavesNoTemporaryFile
  StaleTempFilesTest.OnlyTheTemporaryFilesOfEndedProcessesGo
)
# lifecycle_tests: one ends its core by a signal, which a Windows program has
# no form of; one runs /bin/sleep as a stray core; one reads the core's command
# line and environment from /proc; one reads the proxy writes back from the
# Linux stand-in's call record.
set(QUENOR_WINDOWS_PENDING_lifecycle_tests
  ApplyAfterStartTest.ReadinessRevokedDuringTheWriteClearsItAgain
  SidecarExecutionTest.StrayCoreOfThisRootGetsTheTranslatedTextInFront
  SidecarTest.CoreEndingAtStartIsReportedByItsCodeOrItsSignal
  SidecarTest.StartsWithItsArgumentsEnvironmentAndRuntimeFile
)
# mihomo_control_tests: a pipe's name is the whole machine's on Windows, not
# a runtime folder's, so the second core of the test serves the fixture
# core's pipe name.
set(QUENOR_WINDOWS_PENDING_mihomo_control_tests
  Transports/CoreStreamsTest.ConnectionCountFollowsTheCoresTable/Pipe
)
# network_tests: Wine has no gb18030 code page (54936), which decodes GBK.
set(QUENOR_WINDOWS_PENDING_network_tests
  BodyTextTest.CharsetAndByteOrderMarkChooseTheDecoder
  FetchTest.StatusIsNoFailureAndTheBodyIsDecodedByItsCharset
)
# page_bridge_tests: the file dialogs are answered through the Linux desktop
# stand-in; no Windows test helper answers a common file dialog yet.
set(QUENOR_WINDOWS_PENDING_page_bridge_tests
  PluginsTest.DialogsGoToTheDesktop
  PluginsTest.PagesReadOnlyTheFilesTheUserHandedOver
)
# proxy_control_tests: the failing Windows calls are provoked through the
# Linux stand-in's fault hook.
set(QUENOR_WINDOWS_PENDING_proxy_control_tests
  SystemProxyTest.AFailingFirstWriteStartsAnActiveGuardAgain
  SystemProxyTest.ASecondWriteFailingAfterTheFirstForcesBothOff
  SystemProxyTest.ClearRetriesFailedWindowsCallsAndLeavesAPendingFailure
  SystemProxyTest.EachModeSwitchesTheOldSettingOffBeforeTheNewOneOn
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
# service_link_ops_tests: most read the Linux service stand-in's files below
# the platform root; Wine makes no symbolic links; under Wine the refused stop
# is taken, cause not found yet.
set(QUENOR_WINDOWS_PENDING_service_link_ops_tests
  ProviderSyncTest.*
  RuntimeFilesTest.*
  ServiceActionsTest.AConfigurationCheckBringsInTheServicesNewerGeoDatabase
  ServiceStartTest.StopSendsTheSessionAndOwnerLossRecovers
  StagingTest.TheServiceIsGivenTheRuntimeFileAsItReadsNow
  SyncTargetTest.TargetsResolveBelowTheDataDirectory
)
# setup_preset_tests: a Windows file has no owner-only mode bits to read back
# (std::filesystem shows 0777 for a writable one).
set(QUENOR_WINDOWS_PENDING_setup_preset_tests
  StageTest.TheFoldersAndFilesAreTheOwnersOnly
)
# setup_tests: Wine makes no symbolic links. DialogsTest runs in its Windows
# form, the boxes read and answered on the desktop; two of its cases have none
# and run on Linux: AStepUnder450MsShowsNoPopup (a window never made leaves
# nothing on a desktop to read) and ASmallScreenShowsNoPopup (the screen is
# the program's virtual desktop, one size for all its tests).
set(QUENOR_WINDOWS_PENDING_setup_tests
  MachineChecksTest.ALinkInTheDataHomesPlaceCountsAsAConfiguration
)
# startup_tests: Wine answers E_NOTIMPL for a task's principal; under Wine a
# deep link as long as a Windows command line and a refused request end the
# hand-over otherwise, and a record's read fails, causes not found yet.
set(QUENOR_WINDOWS_PENDING_startup_tests
  AutoLaunchTest.AdministratorReplacesTheUsersTaskAndDisablesEverything
  AutoLaunchTest.DeniedRegistrationFallsBackToTheRunValue
  AutoLaunchTest.DeniedUpdateOfOurTaskAsksForAdministrator
  AutoLaunchTest.ElevatedTaskNeedsAnElevatedClient
  AutoLaunchTest.EnablingRegistersTheUsersTaskAndRemovesTheRunValue
  AutoLaunchTest.PrincipalsStoredAsAccountNamesAreResolved
  AutoLaunchTest.RunValueCommandIsLimitedTo260Units
  AutoLaunchTest.SuccessfulUpdatesRemoveLegacyShortcuts
  AutoLaunchTest.TasksOfAnotherAccountAreNotTouched
  InstanceRecordTest.ReadFormsAndTheirFailures
  SingletonTest.ADeepLinkAsLongAsAWindowsCommandLineIsHandedOverWhole
  SingletonTest.ARequestTheInstanceRefusesEndsTheHandOverAtOnce
)
# sysproxy_tests: the Windows calls are read back from, and their failures
# provoked through, the Linux stand-in's call record and fault hook; Wine's
# WinINet stores no PAC address (AutoConfigURL) it is given.
set(QUENOR_WINDOWS_PENDING_sysproxy_tests
  WriteTest.AFailingRasEntryStopsTheWriteAsASystemCallFailure
  WriteTest.AFailingSizeQueryLeavesTheLanConnectionAlone
  WriteTest.ManualProxyGoesToTheLanConnectionAndEveryRasEntryThenNotifies
  WriteTest.PacAndDirectWritesReplaceTheFlagsAndKeepTheStoredTexts
  WriteTest.WithoutRasEntriesOnlyTheLanConnectionIsWrittenAndBothNotificationsSent
)
# tray_action_tests: the shell refuses to open a folder that is not there,
# which the test leaves unmade to show the opener does not make it.
set(QUENOR_WINDOWS_PENDING_tray_action_tests
  TrayActionsTest.FolderIdsOpenTheirFoldersAsTheyAre
)
# utils_tests: a Windows path is UTF-16, so a name with a stray byte is
# converted, never invalid; Windows names ignore case, so two icon names
# differing in case are one file.
set(QUENOR_WINDOWS_PENDING_utils_tests
  DirsTest.IconLookupMatchesStemPrefixAndExtension
  DirsTest.PathTextRefusesInvalidUnicode
)
# validate_tests: one of the verdicts is of a core killed by a signal, which a
# Windows program has no form of.
set(QUENOR_WINDOWS_PENDING_validate_tests
  CoreCheckTest.VerdictOfExitCodeAndOutput
)
