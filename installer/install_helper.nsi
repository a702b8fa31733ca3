; The MSI package's helper, carried in its Binary table and run by Windows
; Installer: what the NSIS installer does itself for a running client and
; the user's link scheme (running_programs.nsh, link_scheme.nsh).
;   install_helper /DIR=<install folder> /CLOSE=<ask|wait|now>
;   install_helper /DIR=<install folder> /FORGET-SCHEME
; Exit code 0; 1 when the user chose not to close the running client; 2 for
; a command line it does not know. It shows no window of its own, only the
; question of /CLOSE=ask, in the language languages.nsh picks.
;   makensis -DOUTFILE=<program> install_helper.nsi
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
OutFile "${OUTFILE}"
Name "Quenor"

!include "LogicLib.nsh"
!include "FileFunc.nsh"

LoadLanguageFile "${NSISDIR}\Contrib\Language files\English.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\SimpChinese.nlf"
!include "languages.nsh"
!include "running_programs.nsh"
!include "link_scheme.nsh"
!insertmacro LanguageFunctions ""
!insertmacro RunningProgramsFunctions ""
!insertmacro LinkSchemeFunctions ""

; All of it runs before a window would open: a silent installer would take
; the question's default answer.
Function .onInit
  Push ""
  Call ChooseLanguage
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/DIR=" $1
  ${If} ${Errors}
  ${OrIf} $1 == ""
    SetErrorLevel 2
    Quit
  ${EndIf}
  ; Windows Installer's folders end in a backslash.
  StrCpy $2 $1 1 -1
  ${If} $2 == "\"
    StrCpy $1 $1 -1
  ${EndIf}

  ClearErrors
  ${GetOptions} $0 "/CLOSE=" $2
  ${IfNot} ${Errors}
    ${If} $2 != "ask"
    ${AndIf} $2 != "wait"
    ${AndIf} $2 != "now"
      SetErrorLevel 2
      Quit
    ${EndIf}
    Push $1
    Push $2
    Call CloseRunningPrograms
    Pop $3
    SetErrorLevel $3
    Quit
  ${EndIf}

  ClearErrors
  ${GetOptions} $0 "/FORGET-SCHEME" $2
  ${IfNot} ${Errors}
    StrCpy $R0 $1
    Call ForgetUserLinkScheme
    SetErrorLevel 0
    Quit
  ${EndIf}
  SetErrorLevel 2
  Quit
FunctionEnd

Section
SectionEnd
