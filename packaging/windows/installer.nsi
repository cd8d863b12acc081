; The setup program of Terminal Aktarım for Windows x64: installs the program
; folder of the zip for the current user (no administrator rights), keeps a
; site's data folders (Ayarlar, Log, Bekleyen, Silinecek) on upgrades, makes the Start-menu entry, optionally a
; desktop shortcut and a daily Task Scheduler run, and an uninstaller.
;
; Built by scripts/windows.d/installer.sh with Debian's makensis:
;   makensis -DVERSION=1.0 -DPACKAGE=<program folder> -DICON=<.ico> -DSIZE_KB=<n>
;            -DFILES=<install lines> -DUNFILES=<uninstall lines> -DOUTFILE=<setup.exe>
;
; Command line (also in OKUBENI.txt):
;   /S                 silent: no questions
;   /D=FOLDER          the program folder (last on the line, without quotes)
;   /DESKTOP           also a desktop shortcut
;   /TASK=HH:MM        also the daily run at HH:MM (an existing one is replaced;
;                      without /TASK an existing task stays as it is)
;   /WAIT=SECONDS      silent only: how long to wait for a running copy of the
;                      program to end before giving up (default 60)
;   uninstall.exe /S [/REMOVESETTINGS]   silent removal; with /REMOVESETTINGS
;                      the Ayarlar and Log folders go too, Bekleyen and
;                      Silinecek only when empty
; Exit status: 0 done, 1 cancelled, 2 gave up (the program kept running, or a
; wrong option), 3 installed but the scheduled task could not be made.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh
!include WordFunc.nsh

!define APP "Terminal Aktarım"
!define EXE "terminal-aktarim.exe"
; The console companion beside it, for a Command Prompt.
!define CONSOLE_EXE "terminal-aktarim.com"
!define PUBLISHER "Terminal Aktarım"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TerminalAktarim"
; The scheduled run's definition as registered, kept beside the program.
!define TASKFILE "ZamanlanmisAktarim.xml"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
; The per-user programs folder: writable without administrator rights, which
; the program needs (Ayarlar and Log live beside it).
InstallDir "$LOCALAPPDATA\Programs\Terminal Aktarim"
InstallDirRegKey HKCU "${UNINSTKEY}" "InstallLocation"
BrandingText "${APP} ${VERSION}"

VIProductVersion "${VERSION}.0.0"
VIFileVersion "${VERSION}.0.0"

Var WaitSeconds   ; silent: how long a running program is waited for
Var TaskTime      ; HH:MM of the daily run, empty for none
Var TaskCheck     ; the task page's controls
Var TaskField

; ---------------------------------------------------------------- pages
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_LANGDLL_REGISTRY_ROOT HKCU
!define MUI_LANGDLL_REGISTRY_KEY "${UNINSTKEY}"
!define MUI_LANGDLL_REGISTRY_VALUENAME "InstallerLanguage"
!define MUI_COMPONENTSPAGE_NODESC
; The language list comes before any language is chosen: both speak.
!define MUI_LANGDLL_WINDOWTITLE "Kurulum dili / Setup language"
!define MUI_LANGDLL_INFO "Lütfen bir dil seçin.$\r$\nPlease select a language."

!define MUI_WELCOMEPAGE_TITLE "$(WelcomeTitle)"
!define MUI_WELCOMEPAGE_TEXT "$(WelcomeText)"
!insertmacro MUI_PAGE_WELCOME
; The program's licence (MIT); the licences of the DLLs it ships with are in
; the Lisanslar folder, as the page's foot says. Nothing to accept: Next goes on.
!define MUI_PAGE_HEADER_TEXT "$(LicTitle)"
!define MUI_PAGE_HEADER_SUBTEXT "$(LicSubtitle)"
!define MUI_LICENSEPAGE_TEXT_TOP "$(LicTop)"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "$(LicBottom)"
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${PACKAGE}\Lisanslar\LICENSE.txt"
!define MUI_PAGE_HEADER_TEXT "$(DirTitle)"
!define MUI_PAGE_HEADER_SUBTEXT "$(DirSubtitle)"
!define MUI_DIRECTORYPAGE_TEXT_TOP "$(DirText)"
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_HEADER_TEXT "$(CompTitle)"
!define MUI_PAGE_HEADER_SUBTEXT "$(CompSubtitle)"
!define MUI_COMPONENTSPAGE_TEXT_TOP "$(CompText)"
!insertmacro MUI_PAGE_COMPONENTS
Page custom TaskPage TaskPageLeave
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "$(FinishTitle)"
!define MUI_FINISHPAGE_TEXT "$(FinishText)"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "$(FinishRun)"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\OKUBENI.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "$(FinishReadme)"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH

; The uninstaller's headers in our own words (Debian's Turkish file has typos there).
!define MUI_PAGE_HEADER_TEXT "$(UnConfirmTitle)"
!define MUI_PAGE_HEADER_SUBTEXT "$(UnConfirmSubtitle)"
!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_PAGE_HEADER_TEXT "$(UnCompTitle)"
!define MUI_PAGE_HEADER_SUBTEXT "$(UnCompSubtitle)"
!define MUI_COMPONENTSPAGE_TEXT_TOP "$(UnCompText)"
!insertmacro MUI_UNPAGE_COMPONENTS
!define MUI_PAGE_HEADER_TEXT "$(UnWorkTitle)"
!define MUI_PAGE_HEADER_SUBTEXT "$(UnWorkSubtitle)"
!define MUI_INSTFILESPAGE_FINISHHEADER_TEXT "$(UnDoneTitle)"
!define MUI_INSTFILESPAGE_FINISHHEADER_SUBTEXT "$(UnDoneSubtitle)"
!define MUI_INSTFILESPAGE_ABORTHEADER_TEXT "$(UnAbortTitle)"
!define MUI_INSTFILESPAGE_ABORTHEADER_SUBTEXT "$(UnAbortSubtitle)"
!insertmacro MUI_UNPAGE_INSTFILES

; Turkish first: the language when the system's is neither of the two.
!insertmacro MUI_LANGUAGE "Turkish"
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_RESERVEFILE_LANGDLL

VIAddVersionKey /LANG=${LANG_TURKISH} "ProductName" "${APP}"
VIAddVersionKey /LANG=${LANG_TURKISH} "FileDescription" "${APP} ${VERSION} kurulumu"
VIAddVersionKey /LANG=${LANG_TURKISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_TURKISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_TURKISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_TURKISH} "LegalCopyright" "${PUBLISHER}"

!include "${__FILEDIR__}/installer-texts.nsh"

; ---------------------------------------------------------------- helpers

; A running copy of the program (a window, or a scheduled --transfer run),
; or of its console companion (a command typed in a Command Prompt), holds
; its file open: it cannot be opened for writing. Sets $R9 to 1 then.
!macro PROGRAM_IN_USE_FUNCTION UN
Function ${UN}ProgramInUse
    StrCpy $R9 0
    Push "$INSTDIR\${CONSOLE_EXE}"
    Call ${UN}FileInUse
    Push "$INSTDIR\${EXE}"
    Call ${UN}FileInUse
FunctionEnd

; FileInUse: pops a path; sets $R9 to 1 when that file is there and cannot be
; opened for writing.
Function ${UN}FileInUse
    Exch $R6
    ${If} ${FileExists} "$R6"
        ClearErrors
        FileOpen $R8 "$R6" a
        ${If} ${Errors}
            StrCpy $R9 1
        ${Else}
            FileClose $R8
        ${EndIf}
    ${EndIf}
    Pop $R6
FunctionEnd

; Before the first file is touched: while the program runs, asks to close it
; (Retry / Cancel), or when silent waits up to $WaitSeconds; gives up with
; exit status 2 and nothing changed.
Function ${UN}WaitForProgram
    StrCpy $R7 0
    ${Do}
        Call ${UN}ProgramInUse
        ${If} $R9 == 0
            Return
        ${EndIf}
        ${If} ${Silent}
            ${If} $R7 >= $WaitSeconds
                ${ExitDo}
            ${EndIf}
            Sleep 1000
            IntOp $R7 $R7 + 1
        ${Else}
            MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(ProgramRunning)" IDRETRY again
            ${ExitDo}
            again:
        ${EndIf}
    ${Loop}
    DetailPrint "$(ProgramStillRunning)"
    SetErrorLevel 2
    Abort "$(ProgramStillRunning)"
FunctionEnd
!macroend
!insertmacro PROGRAM_IN_USE_FUNCTION ""
!insertmacro PROGRAM_IN_USE_FUNCTION "un."

; NormaliseTime: $R0 holds what was typed; afterwards "HH:MM" (H:MM is
; accepted too), or empty when it is not a time of day.
Function NormaliseTime
    StrLen $R1 $R0
    ${If} $R1 == 4
        StrCpy $R0 "0$R0"
    ${ElseIf} $R1 != 5
        StrCpy $R0 ""
        Return
    ${EndIf}
    StrCpy $R1 $R0 2      ; hours
    StrCpy $R2 $R0 1 2    ; the colon
    StrCpy $R3 $R0 2 3    ; minutes
    ${StrFilter} "$R1$R3" "1" "" "" $R4
    ${If} $R2 != ":"
    ${OrIf} $R4 != "$R1$R3"
    ${OrIf} $R1 > 23
    ${OrIf} $R3 > 59
        StrCpy $R0 ""
    ${EndIf}
FunctionEnd

; WriteTaskDefinition FILE TIME FOLDER: the Task Scheduler definition of the
; daily run: FOLDER\terminal-aktarim.exe --transfer, started in FOLDER, every
; day at TIME (local), as the current user while logged on; a run missed
; while the computer was off starts when it can.
; Usage: Push FOLDER, Push TIME, Push FILE, Call WriteTaskDefinition
Function WriteTaskDefinition
    Exch $R0 ; file
    Exch
    Exch $R1 ; time
    Exch 2
    Exch $R2 ; folder
    Push $R3
    Push $R4
    Push $0
    ; A folder name may hold '&', which XML writes as an entity.
    StrCpy $R4 ""
    StrCpy $R3 0
    ${Do}
        StrCpy $0 $R2 1 $R3
        ${If} $0 == ""
            ${ExitDo}
        ${ElseIf} $0 == "&"
            StrCpy $0 "&amp;"
        ${EndIf}
        StrCpy $R4 "$R4$0"
        IntOp $R3 $R3 + 1
    ${Loop}
    FileOpen $R3 $R0 w
    FileWriteUTF16LE /BOM $R3 '<?xml version="1.0" encoding="UTF-16"?>$\r$\n'
    FileWriteUTF16LE $R3 '<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">$\r$\n'
    FileWriteUTF16LE $R3 '  <RegistrationInfo>$\r$\n'
    FileWriteUTF16LE $R3 '    <Description>${APP}: $(TaskDescription)</Description>$\r$\n'
    FileWriteUTF16LE $R3 '  </RegistrationInfo>$\r$\n'
    FileWriteUTF16LE $R3 '  <Triggers>$\r$\n'
    FileWriteUTF16LE $R3 '    <CalendarTrigger>$\r$\n'
    FileWriteUTF16LE $R3 '      <StartBoundary>2020-01-01T$R1:00</StartBoundary>$\r$\n'
    FileWriteUTF16LE $R3 '      <ScheduleByDay><DaysInterval>1</DaysInterval></ScheduleByDay>$\r$\n'
    FileWriteUTF16LE $R3 '    </CalendarTrigger>$\r$\n'
    FileWriteUTF16LE $R3 '  </Triggers>$\r$\n'
    FileWriteUTF16LE $R3 '  <Principals>$\r$\n'
    FileWriteUTF16LE $R3 '    <Principal id="Author"><LogonType>InteractiveToken</LogonType><RunLevel>LeastPrivilege</RunLevel></Principal>$\r$\n'
    FileWriteUTF16LE $R3 '  </Principals>$\r$\n'
    FileWriteUTF16LE $R3 '  <Settings>$\r$\n'
    FileWriteUTF16LE $R3 '    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>$\r$\n'
    FileWriteUTF16LE $R3 '    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>$\r$\n'
    FileWriteUTF16LE $R3 '    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>$\r$\n'
    FileWriteUTF16LE $R3 '    <StartWhenAvailable>true</StartWhenAvailable>$\r$\n'
    FileWriteUTF16LE $R3 '    <ExecutionTimeLimit>PT4H</ExecutionTimeLimit>$\r$\n'
    FileWriteUTF16LE $R3 '  </Settings>$\r$\n'
    FileWriteUTF16LE $R3 '  <Actions Context="Author">$\r$\n'
    FileWriteUTF16LE $R3 '    <Exec>$\r$\n'
    FileWriteUTF16LE $R3 '      <Command>$R4\${EXE}</Command>$\r$\n'
    FileWriteUTF16LE $R3 '      <Arguments>--transfer</Arguments>$\r$\n'
    FileWriteUTF16LE $R3 '      <WorkingDirectory>$R4</WorkingDirectory>$\r$\n'
    FileWriteUTF16LE $R3 '    </Exec>$\r$\n'
    FileWriteUTF16LE $R3 '  </Actions>$\r$\n'
    FileWriteUTF16LE $R3 '</Task>$\r$\n'
    FileClose $R3
    Pop $0
    Pop $R4
    Pop $R3
    Pop $R2
    Pop $R0
    Pop $R1
FunctionEnd

; The task's name: one per Windows user, so that two users' installations
; do not take each other's.
!macro TASK_NAME VAR
    ReadEnvStr ${VAR} USERNAME
    StrCpy ${VAR} "Terminal Aktarim (${VAR})"
!macroend

; ---------------------------------------------------------------- install

Function TaskPage
    !insertmacro MUI_HEADER_TEXT "$(TaskTitle)" "$(TaskSubtitle)"
    nsDialogs::Create 1018
    Pop $0
    ${NSD_CreateCheckbox} 0 0 100% 12u "$(TaskCheckText)"
    Pop $TaskCheck
    ${NSD_CreateLabel} 12u 19u 40u 10u "$(TaskTimeLabel)"
    Pop $0
    ${If} $TaskTime == ""
        ${NSD_CreateText} 54u 17u 32u 12u "07:00"
    ${Else}
        ${NSD_CreateText} 54u 17u 32u 12u "$TaskTime"
        ${NSD_Check} $TaskCheck
    ${EndIf}
    Pop $TaskField
    ${NSD_Edit_SetTextLimit} $TaskField 5
    ${NSD_CreateLabel} 0 40u 100% 90u "$(TaskNote)"
    Pop $0
    nsDialogs::Show
FunctionEnd

Function TaskPageLeave
    ${NSD_GetState} $TaskCheck $0
    ${If} $0 == ${BST_CHECKED}
        ${NSD_GetText} $TaskField $R0
        Call NormaliseTime
        ${If} $R0 == ""
            MessageBox MB_ICONEXCLAMATION "$(BadTime)"
            Abort
        ${EndIf}
        StrCpy $TaskTime $R0
    ${Else}
        StrCpy $TaskTime ""
    ${EndIf}
FunctionEnd

Section "!$(SecProgramName)" SecProgram
    SectionIn RO
    Call WaitForProgram

    ; The program files replace those of an earlier version; nothing else in
    ; the folder is touched.
    !include "${FILES}"

    ; Ayarlar in its first-start state, only where the folder has none yet:
    ; a site's settings stay as they are.
    ${IfNot} ${FileExists} "$INSTDIR\Ayarlar\*.*"
        SetOutPath "$INSTDIR\Ayarlar"
        File "${PACKAGE}/Ayarlar/Aktar.txt"
        File "${PACKAGE}/Ayarlar/Yedek.txt"
        File "${PACKAGE}/Ayarlar/Saat.txt"
        File "${PACKAGE}/Ayarlar/VeriSil.txt"
        File "${PACKAGE}/Ayarlar/OtomatikAktar.txt"
        File "${PACKAGE}/Ayarlar/Cihazlar.txt"
    ${EndIf}
    SetOutPath "$INSTDIR"

    CreateShortcut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0 SW_SHOWNORMAL "" "$(ShortcutComment)"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; "Apps and features"
    WriteRegStr HKCU "${UNINSTKEY}" "DisplayName" "${APP}"
    WriteRegStr HKCU "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTKEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTKEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
    WriteRegStr HKCU "${UNINSTKEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTKEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTKEY}" "EstimatedSize" ${SIZE_KB}
    WriteRegDWORD HKCU "${UNINSTKEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTKEY}" "NoRepair" 1
SectionEnd

Section /o "$(SecDesktopName)" SecDesktop
    CreateShortcut "$DESKTOP\${APP}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0 SW_SHOWNORMAL "" "$(ShortcutComment)"
SectionEnd

; The daily run, as the task page or /TASK asked. Unticking the page's box
; removes an earlier one; a silent installation without /TASK keeps it.
Section "-Task"
    !insertmacro TASK_NAME $1
    ${If} $TaskTime != ""
        Push "$INSTDIR"
        Push "$TaskTime"
        Push "$INSTDIR\${TASKFILE}"
        Call WriteTaskDefinition
        DetailPrint "$(TaskCreating) $TaskTime"
        nsExec::ExecToStack '"$SYSDIR\schtasks.exe" /Create /TN "$1" /XML "$INSTDIR\${TASKFILE}" /F'
        Pop $0
        Pop $2
        DetailPrint "schtasks: $2"
        ${If} $0 == 0
            WriteRegStr HKCU "${UNINSTKEY}" "TaskName" "$1"
            WriteRegStr HKCU "${UNINSTKEY}" "TaskTime" "$TaskTime"
        ${Else}
            MessageBox MB_ICONEXCLAMATION "$(TaskFailed)$\r$\n$\r$\nschtasks ($0): $2" /SD IDOK
            SetErrorLevel 3
        ${EndIf}
    ${ElseIfNot} ${Silent}
        ReadRegStr $2 HKCU "${UNINSTKEY}" "TaskName"
        ${If} $2 != ""
            nsExec::ExecToLog '"$SYSDIR\schtasks.exe" /Delete /TN "$2" /F'
            Pop $0
            Delete "$INSTDIR\${TASKFILE}"
            DeleteRegValue HKCU "${UNINSTKEY}" "TaskName"
            DeleteRegValue HKCU "${UNINSTKEY}" "TaskTime"
        ${EndIf}
    ${EndIf}
SectionEnd

; Runs before the first page; the sections above are known by now.
Function .onInit
    !insertmacro MUI_LANGDLL_DISPLAY
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/WAIT=" $WaitSeconds
    ${If} ${Errors}
        StrCpy $WaitSeconds 60
    ${EndIf}
    IntOp $WaitSeconds $WaitSeconds + 0
    ClearErrors
    ${GetOptions} $0 "/DESKTOP" $1
    ${IfNot} ${Errors}
        SectionSetFlags ${SecDesktop} ${SF_SELECTED}
    ${EndIf}
    ; The task page starts from the task an earlier installation made.
    ReadRegStr $TaskTime HKCU "${UNINSTKEY}" "TaskTime"
    ClearErrors
    ${GetOptions} $0 "/TASK=" $R0
    ${IfNot} ${Errors}
        Call NormaliseTime
        ${If} $R0 == ""
            MessageBox MB_ICONSTOP "$(BadTime)" /SD IDOK
            SetErrorLevel 2
            Quit
        ${EndIf}
        StrCpy $TaskTime $R0
    ${EndIf}
FunctionEnd

; ---------------------------------------------------------------- uninstall

Section "-un.Program"
    Call un.WaitForProgram
    ReadRegStr $0 HKCU "${UNINSTKEY}" "TaskName"
    ${If} $0 != ""
        nsExec::ExecToLog '"$SYSDIR\schtasks.exe" /Delete /TN "$0" /F'
        Pop $1
    ${EndIf}
    Delete "$INSTDIR\${TASKFILE}"
    ; Only the files the setup put here: the transfer file and the backup
    ; tree may live in this folder too, and stay.
    !include "${UNFILES}"
    Delete "$SMPROGRAMS\${APP}.lnk"
    Delete "$DESKTOP\${APP}.lnk"
    Delete "$INSTDIR\uninstall.exe"
SectionEnd

Section /o "un.$(UnSecSettingsName)" UnSecSettings
    ; The folders go with all they hold, unless the transfer file or the
    ; backup folder was pointed into one of them: then only the program's
    ; own files there go.
    Push "\Ayarlar\"
    Call un.SitePointsInto
    Push "\Log\"
    Call un.SitePointsInto
    Pop $1
    Pop $0
    ${If} $0 == 0
        RMDir /r "$INSTDIR\Ayarlar"
    ${Else}
        Delete "$INSTDIR\Ayarlar\Aktar.txt"
        Delete "$INSTDIR\Ayarlar\Yedek.txt"
        Delete "$INSTDIR\Ayarlar\Saat.txt"
        Delete "$INSTDIR\Ayarlar\VeriSil.txt"
        Delete "$INSTDIR\Ayarlar\OtomatikAktar.txt"
        Delete "$INSTDIR\Ayarlar\Cihazlar.txt"
        RMDir "$INSTDIR\Ayarlar"
    ${EndIf}
    ${If} $1 == 0
        RMDir /r "$INSTDIR\Log"
    ${Else}
        Delete "$INSTDIR\Log\Aktarim-*.log"
        Delete "$INSTDIR\Log\aktarim.lock"
        RMDir "$INSTDIR\Log"
    ${EndIf}
    ; Bekleyen holds the lines of rows that waited for their turn when a run
    ; was cut off: their terminals may have deleted those records already,
    ; and the next run writes them into the files first. Silinecek holds each
    ; terminal's last-reply note, which keeps the next run from writing a reply a
    ; second time. Neither goes while it holds anything.
    RMDir "$INSTDIR\Bekleyen"
    RMDir "$INSTDIR\Silinecek"
SectionEnd

; Whatever the box said: records that wait in Bekleyen are said to be there.
Section "-un.Pending"
    Push "$INSTDIR\Bekleyen"
    Call un.HoldsAnything
    Pop $0
    ${If} $0 == 1
        DetailPrint "$(UnPendingKept)"
        MessageBox MB_ICONEXCLAMATION "$(UnPendingKept)$\r$\n$\r$\n$INSTDIR\Bekleyen" /SD IDOK
    ${EndIf}
SectionEnd

; un.HoldsAnything: pops a folder and pushes 1 when it holds a file or a
; folder, else 0 (also when there is no such folder).
Function un.HoldsAnything
    Exch $R0
    Push $R1
    Push $R2
    Push $R3
    StrCpy $R3 0
    ClearErrors
    FindFirst $R1 $R2 "$R0\*.*"
    ${DoWhile} $R2 != ""
        ${If} $R2 != "."
        ${AndIf} $R2 != ".."
            StrCpy $R3 1
            ${ExitDo}
        ${EndIf}
        FindNext $R1 $R2
    ${Loop}
    FindClose $R1
    StrCpy $R0 $R3
    Pop $R3
    Pop $R2
    Pop $R1
    Exch $R0
FunctionEnd

; un.SitePointsInto: pops a folder name such as "\Log\" and pushes 1 when
; the transfer file's or the backup folder's path (Ayarlar\Aktar.txt,
; Yedek.txt) has it, else 0. Their code page does not matter: the names
; looked for are ASCII.
Function un.SitePointsInto
    Exch $R0
    Push $R1
    Push $R2
    Push $R3
    Push $R4
    StrCpy $R3 0
    StrCpy $R4 "Aktar.txt"
    next:
        ClearErrors
        FileOpen $R1 "$INSTDIR\Ayarlar\$R4" r
        ${IfNot} ${Errors}
            FileRead $R1 $R2
            FileClose $R1
            ${WordFind} "$R2\" "$R0" "E#" $R1
            ${IfNot} ${Errors}
                StrCpy $R3 1
            ${EndIf}
        ${EndIf}
        ${If} $R4 == "Aktar.txt"
            StrCpy $R4 "Yedek.txt"
            Goto next
        ${EndIf}
    StrCpy $R0 $R3
    Pop $R4
    Pop $R3
    Pop $R2
    Pop $R1
    Exch $R0
FunctionEnd

Section "-un.End"
    ; Removed only when empty.
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTKEY}"
SectionEnd

Function un.onInit
    !insertmacro MUI_UNGETLANGUAGE
    StrCpy $WaitSeconds 60
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/REMOVESETTINGS" $1
    ${IfNot} ${Errors}
        SectionSetFlags ${UnSecSettings} ${SF_SELECTED}
    ${EndIf}
FunctionEnd
