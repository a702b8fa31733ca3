; The client's NSIS installer, per machine: the Windows install tree into
; Program Files\Quenor, the uninstall entry whose InstallLocation the setup
; program reads, the quenor: URL scheme and the shortcuts.
;   makensis -DTREE=<install tree> -DVERSION=<a.b.c.d> -DOUTFILE=<installer> quenor.nsi
; Its own switches: /S installs silently; /P installs without asking (the
; pages that want an answer are skipped, progress is shown and the window
; closes at the end).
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
!insertmacro MUI_LANGUAGE "SimpChinese"

Function SkipWhenPassive
  ${If} $Passive == 1
    Abort
  ${EndIf}
FunctionEnd

Function .onInit
  SetRegView 64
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
        MessageBox MB_ICONSTOP "安装目录已有客户端。请先退出并卸载原有的Quenor客户端。" /SD IDOK
        SetErrorLevel 2
        Quit
      ${EndIf}
      FindNext $1 $2
    ${Loop}
    FindClose $1
  ${EndIf}

  ; An update is started by the running client, which ends right after it:
  ; its program file is written once the client has let go of it.
  StrCpy $3 0
  ${DoWhile} ${FileExists} "$INSTDIR\Quenor.exe"
    ClearErrors
    FileOpen $4 "$INSTDIR\Quenor.exe" a
    ${IfNot} ${Errors}
      FileClose $4
      ${Break}
    ${EndIf}
    IntOp $3 $3 + 1
    ${If} $3 >= 120
      ${Break}
    ${EndIf}
    Sleep 250
  ${Loop}

  DetailPrint "正在安装 Quenor 客户端及网络组件…"
  SetOutPath "$INSTDIR"
  File /r "${TREE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  DetailPrint "正在创建 Quenor 快捷方式…"
  SetShellVarContext all
  CreateShortcut "$DESKTOP\Quenor.lnk" "$INSTDIR\Quenor.exe"
  CreateShortcut "$SMPROGRAMS\Quenor.lnk" "$INSTDIR\Quenor.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Quenor"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Quenor.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  WriteRegStr HKLM "Software\Classes\quenor" "" "URL:Quenor"
  WriteRegStr HKLM "Software\Classes\quenor" "URL Protocol" ""
  WriteRegStr HKLM "Software\Classes\quenor\shell\open\command" "" '"$INSTDIR\Quenor.exe" "%1"'
SectionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$DESKTOP\Quenor.lnk"
  Delete "$SMPROGRAMS\Quenor.lnk"
  DeleteRegKey HKLM "Software\Classes\quenor"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  RMDir /r "$INSTDIR"
SectionEnd
