; The programs of an install that hold its files while they run, found in
; the process list by their full image path, and ended. Windows refuses to
; replace or delete a running program's file, so the installer and the
; uninstaller close them first.
;   !insertmacro RunningProgramsFunctions ""     (installer)
;   !insertmacro RunningProgramsFunctions "un."  (uninstaller)
;   Push <folder> Push <ask|wait|now> Call CloseRunningPrograms Pop <0 or 1>
; Uses $R0-$R9. Wants LogicLib and the language string ProgramsRunning.

!define PROCESS_TERMINATE 0x0001
!define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
!define SYNCHRONIZE 0x00100000
; Room for 4096 process ids: more than a desktop runs.
!define PROCESS_ID_BYTES 16384

Var RunningCount
Var CloseMode
Var CloseWaits
Var ImageNamed

!macro RunningProgramsFunctions UN

; $R0 folder, $R1 program file name, $R2 "count" or "end": the number of
; processes of that program in that folder; "end" ends each and waits for it.
Function ${UN}ProgramsOf
  StrCpy $R9 0
  System::Alloc ${PROCESS_ID_BYTES}
  Pop $R3
  System::Call 'kernel32::K32EnumProcesses(p R3, i ${PROCESS_ID_BYTES}, *i .R4) i .R5'
  ${If} $R5 == 0
    System::Free $R3
    Return
  ${EndIf}
  ${If} $R2 == "end"
    IntOp $R7 ${PROCESS_QUERY_LIMITED_INFORMATION} | ${PROCESS_TERMINATE}
    IntOp $R7 $R7 | ${SYNCHRONIZE}
  ${Else}
    StrCpy $R7 ${PROCESS_QUERY_LIMITED_INFORMATION}
  ${EndIf}
  StrCpy $R5 0
  ${DoWhile} $R5 < $R4
    IntPtrOp $R6 $R3 + $R5
    System::Call '*$R6(i .R6)'
    System::Call 'kernel32::OpenProcess(i R7, i 0, i R6) p .R6'
    ${If} $R6 P<> 0
      System::Call 'kernel32::QueryFullProcessImageNameW(p R6, i 0, w .R8, *i ${NSIS_MAX_STRLEN}) i .s'
      Pop $ImageNamed
      ; The comparison is case-blind, as the file system is.
      ${If} $ImageNamed != 0
      ${AndIf} $R8 == "$R0\$R1"
        IntOp $R9 $R9 + 1
        ${If} $R2 == "end"
          System::Call 'kernel32::TerminateProcess(p R6, i 1)'
          System::Call 'kernel32::WaitForSingleObject(p R6, i 10000)'
        ${EndIf}
      ${EndIf}
      System::Call 'kernel32::CloseHandle(p R6)'
    ${EndIf}
    IntOp $R5 $R5 + 4
  ${Loop}
  System::Free $R3
FunctionEnd

; $R0 folder, $R2 "count" or "end": all three programs, the client first,
; as the client starts its core again when the core ends before it.
Function ${UN}AllProgramsOf
  StrCpy $RunningCount 0
  StrCpy $R1 "Quenor.exe"
  Call ${UN}ProgramsOf
  IntOp $RunningCount $RunningCount + $R9
  StrCpy $R1 "kestrin-mihomo.exe"
  Call ${UN}ProgramsOf
  IntOp $RunningCount $RunningCount + $R9
  StrCpy $R1 "kestrin-mihomo-alpha.exe"
  Call ${UN}ProgramsOf
  IntOp $RunningCount $RunningCount + $R9
FunctionEnd

; Ends this install's running programs. "ask" asks first (a silent run
; takes the answer OK); "wait" gives them up to 30 s to end on their own
; first, as a client that started its own update is ending then; "now" ends
; them at once. Leaves 0 on the stack, or 1 when the user said no.
Function ${UN}CloseRunningPrograms
  Pop $CloseMode
  Pop $R0
  StrCpy $R2 "count"
  Call ${UN}AllProgramsOf
  ${If} $CloseMode == "wait"
    StrCpy $CloseWaits 0
    ${DoWhile} $RunningCount != 0
      ${If} $CloseWaits >= 120
        ${Break}
      ${EndIf}
      Sleep 250
      IntOp $CloseWaits $CloseWaits + 1
      Call ${UN}AllProgramsOf
    ${Loop}
  ${EndIf}
  ${If} $RunningCount == 0
    Push 0
    Return
  ${EndIf}
  ${If} $CloseMode == "ask"
    MessageBox MB_OKCANCEL|MB_ICONEXCLAMATION "$(ProgramsRunning)" /SD IDOK IDOK close
    Push 1
    Return
  ${EndIf}
  close:
  StrCpy $R2 "end"
  Call ${UN}AllProgramsOf
  Push 0
FunctionEnd

!macroend
