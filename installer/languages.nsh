; The installers' two languages, English (1033) and Simplified Chinese
; (2052), and the choice between them: /LANG=2052 gives Chinese and any
; other /LANG= code English (the updater hands its installer the user's
; language as /LANG=); without /LANG=, the language the install ran in when
; the uninstaller has it, else Chinese when the system's interface language
; is Chinese, else English. Included once both languages are loaded.
;   !insertmacro LanguageFunctions ""  or  "un."
;   Push <remembered code or "">  Call ChooseLanguage
; Uses $R0-$R1. Wants LogicLib and FileFunc.

LangString ProgramsRunning ${LANG_ENGLISH} "Quenor is running. Choose OK to close it and go on, or Cancel to stop."
LangString ProgramsRunning ${LANG_SIMPCHINESE} "Quenor 正在运行。点击“确定”关闭它并继续，点击“取消”停止。"
LangString FolderTaken ${LANG_ENGLISH} "The install folder already holds a client. Quit and uninstall the earlier Quenor client first."
LangString FolderTaken ${LANG_SIMPCHINESE} "安装目录已有客户端。请先退出并卸载原有的Quenor客户端。"
LangString InstallingFiles ${LANG_ENGLISH} "Installing the Quenor client and its network components…"
LangString InstallingFiles ${LANG_SIMPCHINESE} "正在安装 Quenor 客户端及网络组件…"
LangString CreatingShortcuts ${LANG_ENGLISH} "Creating the Quenor shortcuts…"
LangString CreatingShortcuts ${LANG_SIMPCHINESE} "正在创建 Quenor 快捷方式…"

!macro LanguageFunctions UN

Function ${UN}ChooseLanguage
  Exch $R1
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/LANG=" $R0
  ${IfNot} ${Errors}
    StrCpy $R1 $R0
  ${EndIf}
  ${If} $R1 == ""
    System::Call 'kernel32::GetUserDefaultUILanguage() i .R1'
    ; The primary language of the identifier: Chinese of every script and
    ; region.
    IntOp $R1 $R1 & 0x3FF
    ${If} $R1 = 4
      StrCpy $R1 ${LANG_SIMPCHINESE}
    ${EndIf}
  ${EndIf}
  ${If} $R1 == ${LANG_SIMPCHINESE}
    StrCpy $LANGUAGE ${LANG_SIMPCHINESE}
  ${Else}
    StrCpy $LANGUAGE ${LANG_ENGLISH}
  ${EndIf}
  Pop $R1
FunctionEnd

!macroend
