; The client's NSIS installer, per machine: the Windows install tree into
; Program Files\Quenor, the uninstall entry whose InstallLocation the setup
; program reads, the quenor: URL scheme and the shortcuts.
;   makensis -DTREE=<install tree> -DVERSION=<a.b.c.d> -DDISPLAY_VERSION=<a.b.c> -DOUTFILE=<installer> quenor.nsi
; Its own switches: /S installs silently; /P installs without asking (the
; pages that want an answer are skipped, progress is shown and the window
; closes at the end); /LANG=<code> picks the language (languages.nsh).
; A running client or core of the install is closed first: asked about, or
; at once when silent, or after it had time to end when passive.
; A 64-bit installer: the client is 64-bit, and Wine here runs 64-bit
; programs only. 32-bit Windows refuses to start it.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quenorix"
; The language the install ran in, which the uninstaller speaks too.
!define LANGUAGE_VALUE "NSIS:Language"
!define PUBLISHER "Quenor"

Name "Quenor"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Quenor"
VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "Quenor"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Quenor installer"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

Var Passive

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The first language is the one a system of a third language would get.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

!include "languages.nsh"
!include "running_programs.nsh"
!include "link_scheme.nsh"
!insertmacro LanguageFunctions ""
!insertmacro LanguageFunctions "un."
!insertmacro RunningProgramsFunctions ""
!insertmacro RunningProgramsFunctions "un."
!insertmacro LinkSchemeFunctions "un."

Function SkipWhenPassive
  ${If} $Passive == 1
    Abort
  ${EndIf}
FunctionEnd

Function .onInit
  SetRegView 64
  Push ""
  Call ChooseLanguage
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/P" $1
  ${IfNot} ${Errors}
    StrCpy $Passive 1
    SetAutoClose true
  ${EndIf}
FunctionEnd


Section "Quenor" Main
  ; Another copy in the chosen folder is refused; our own earlier install
  ; there (its uninstall entry names the folder) is updated in place.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != $INSTDIR
    FindFirst $1 $2 "$INSTDIR\*.*"
    ${DoWhile} $2 != ""
      ${If} $2 != "."
      ${AndIf} $2 != ".."
        FindClose $1
        MessageBox MB_ICONSTOP "$(FolderTaken)" /SD IDOK
        SetErrorLevel 2
        Quit
      ${EndIf}
      FindNext $1 $2
    ${Loop}
    FindClose $1
  ${EndIf}

  ; An update is started by the running client, which ends right after it
  ; (passive): it is given that time before it is closed.
  Push $INSTDIR
  ${If} ${Silent}
    Push "now"
  ${ElseIf} $Passive == 1
    Push "wait"
  ${Else}
    Push "ask"
  ${EndIf}
  Call CloseRunningPrograms
  Pop $0
  ${If} $0 != 0
    SetErrorLevel 1
    Quit
  ${EndIf}

  DetailPrint "$(InstallingFiles)"
  SetOutPath "$INSTDIR"
  File /r "${TREE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  DetailPrint "$(CreatingShortcuts)"
  SetShellVarContext all
  CreateShortcut "$DESKTOP\Quenor.lnk" "$INSTDIR\Quenor.exe"
  CreateShortcut "$SMPROGRAMS\Quenor.lnk" "$INSTDIR\Quenor.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Quenor"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${DISPLAY_VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Quenor.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegStr HKLM "${UNINSTALL_KEY}" "${LANGUAGE_VALUE}" $LANGUAGE

  WriteRegStr HKLM "Software\Classes\quenor" "" "URL:Quenor"
  WriteRegStr HKLM "Software\Classes\quenor" "URL Protocol" ""
  WriteRegStr HKLM "Software\Classes\quenor\shell\open\command" "" '"$INSTDIR\Quenor.exe" "%1"'
SectionEnd

Function un.onInit
  SetRegView 64
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "${LANGUAGE_VALUE}"
  Push $0
  Call un.ChooseLanguage
FunctionEnd

Section "Uninstall"
  Push $INSTDIR
  ${If} ${Silent}
    Push "now"
  ${Else}
    Push "ask"
  ${EndIf}
  Call un.CloseRunningPrograms
  Pop $0
  ${If} $0 != 0
    SetErrorLevel 1
    Quit
  ${EndIf}

  StrCpy $R0 $INSTDIR
  Call un.ForgetUserLinkScheme
  SetShellVarContext all
  Delete "$DESKTOP\Quenor.lnk"
  Delete "$SMPROGRAMS\Quenor.lnk"
  DeleteRegKey HKLM "Software\Classes\quenor"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  RMDir /r "$INSTDIR"
SectionEnd
