; The quenor: link class the client writes for its user at each start
; (HKCU\Software\Classes\quenor). Once its program is gone the links would
; start nothing, so the uninstall removes the class when its command names
; this install's program; a class naming another install stays that one's.
;   !insertmacro LinkSchemeFunctions ""  or  "un."
;   StrCpy $R0 <install folder>  Call un.ForgetUserLinkScheme
; Uses $R1. Wants LogicLib.

!macro LinkSchemeFunctions UN

Function ${UN}ForgetUserLinkScheme
  ClearErrors
  ReadRegStr $R1 HKCU "Software\Classes\quenor\shell\open\command" ""
  ${IfNot} ${Errors}
  ; The comparison is case-blind, as the file system is.
  ${AndIf} $R1 == '"$R0\Quenor.exe" "%1"'
    DeleteRegKey HKCU "Software\Classes\quenor"
  ${EndIf}
FunctionEnd

!macroend
