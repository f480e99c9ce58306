; The installer of the screensaver, TessarenBss-Setup.exe: one file that puts
; the .scr that fits the system into its system directory, registers its
; uninstaller with the programs of the system and, unless the user declines,
; makes it the active screensaver. "/S" does all of that without a question,
; "/D=folder" (last on the command line) chooses the uninstaller's folder.
;
; Exit codes: 0 done; 3010 done, but the saver was running and its new file
; takes its place at the next restart; 1 cancelled by the user; 2 failed
; (nothing is reported as done that was not done). The uninstaller, run as
; the entry names it (in its folder, "_?="), ends with 0, 3010 when the saver
; was running and goes at the next restart, or 1 when cancelled.
;
; The build defines SCR32 and SCR64 (the two .scr files), OUTFILE, ICON,
; WIZARD_BMP (the picture of the welcome and finish pages), VERSION_NSH, a
; file with the product's version and texts from packaging/Product.cmake
; (VERSION, PRODUCT, COMPANY, COPYRIGHT, DESCRIPTION and COMMENTS from the
; version resource; NAME_QUOTED, the name in German quotation marks, and
; TITLE, the description written with them), and SIZES_NSH with the sizes of the two
; screensavers (SCR32_KB, SCR64_KB).

Unicode true
ManifestDPIAware true
; Writing the system folder and the machine's part of the registry needs it.
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include "${VERSION_NSH}"
!include "${SIZES_NSH}"
!include MUI2.nsh
!include x64.nsh
!include LogicLib.nsh
!include WinMessages.nsh

!define SCR_NAME "TessarenBss.scr"
; The new file is written beside the old one and then takes its name, so that
; a running saver (whose file cannot be replaced) gets it at the next restart.
!define SCR_NEW "TessarenBss.scr.neu"
!define UNINSTALLER "Deinstallieren.exe"
!define UNINSTALLER_NEW "Deinstallieren.exe.neu"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TessarenBss"
!define DESKTOP_KEY "Control Panel\Desktop"
!define SPI_SETSCREENSAVEACTIVE 17
!define SPIF_SENDCHANGE 2
!define EXIT_REBOOT 3010
!define EXIT_FAILED 2
; The space texts of the components and directory pages.
!define IDC_SPACEREQUIRED 1023
!define IDC_SPACEAVAILABLE 1024

; The name in the pages' standard texts ("Installation von „Die Tessaren“");
; the window titles name the product plainly.
Name "${NAME_QUOTED}"
Caption "${PRODUCT} - Installation"
UninstallCaption "${PRODUCT} - Deinstallation"
OutFile "${OUTFILE}"
; No InstallDir: .onInit chooses the folder unless "/D=" gave one.
; The installer tool's own line at the foot of every page stays empty.
BrandingText " "
; The pages show the sizes themselves, in German number format.
SpaceTexts none
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=1031 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1031 "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=1031 "LegalCopyright" "${COPYRIGHT}"
VIAddVersionKey /LANG=1031 "FileDescription" "${TITLE} - Installation"
VIAddVersionKey /LANG=1031 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1031 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1031 "InternalName" "TessarenBss-Setup"
VIAddVersionKey /LANG=1031 "OriginalFilename" "TessarenBss-Setup.exe"
VIAddVersionKey /LANG=1031 "Comments" "Installiert den ${TITLE}"

Var DirPage  ; the directory page's inner dialog while it shows, else 0

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD_BMP}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${WIZARD_BMP}"
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING

!define MUI_WELCOMEPAGE_TITLE "Willkommen bei der Installation des Bildschirmschoners ${NAME_QUOTED}"
!define MUI_WELCOMEPAGE_TEXT "Dieser Assistent installiert den ${TITLE}: das Logo der Tessaren blendet sich ein und aus und dreht sich dabei.$\r$\n$\r$\nDer Bildschirmschoner kommt in den Systemordner von Windows; danach steht er in der Liste der Bildschirmschoner der Anzeigeeinstellungen.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME

!define MUI_COMPONENTSPAGE_NODESC
!define MUI_COMPONENTSPAGE_TEXT_TOP "Wählen Sie, ob ${NAME_QUOTED} gleich als Bildschirmschoner eingestellt werden soll. $_CLICK"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW ComponentsShow
!insertmacro MUI_PAGE_COMPONENTS

!define MUI_PAGE_HEADER_TEXT "Ordner wählen"
!define MUI_PAGE_HEADER_SUBTEXT "Wählen Sie den Ordner für das Deinstallationsprogramm."
!define MUI_DIRECTORYPAGE_TEXT_TOP "Der Bildschirmschoner kommt in den Systemordner ($SYSDIR). In den unten angegebenen Ordner kommt das Programm, das ihn wieder entfernt. Falls Sie einen anderen Ordner wünschen, klicken Sie auf Durchsuchen und wählen Sie ihn aus. $_CLICK"
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "Ordner des Deinstallationsprogramms"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW DirectoryShow
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY

; The progress page stays until the user goes on, so that a failure can be read.
!define MUI_FINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_PAGE_INSTFILES

!define MUI_FINISHPAGE_TITLE "${NAME_QUOTED} ist installiert"
!define MUI_FINISHPAGE_TEXT "Er steht jetzt in der Liste der Bildschirmschoner der Anzeigeeinstellungen: dort lässt er sich auswählen und in der Vorschau ansehen. Entfernen lässt er sich unter Programme und Features."
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_NOTCHECKED
!define MUI_FINISHPAGE_RUN_TEXT "Bildschirmschoner-Einstellungen öffnen"
!define MUI_FINISHPAGE_RUN_FUNCTION OpenScreenSaverSettings
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "Entfernt werden der Bildschirmschoner $SYSDIR\${SCR_NAME} aus dem Systemordner und das Deinstallationsprogramm mit seinem Ordner (unten). War er eingestellt, gilt danach wieder die Einstellung von zuvor. $_CLICK"
!define MUI_UNCONFIRMPAGE_TEXT_LOCATION "Ordner:"
!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_UNFINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_UNPAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "${NAME_QUOTED} ist entfernt"
!define MUI_FINISHPAGE_TEXT "Der Bildschirmschoner und sein Deinstallationsprogramm sind entfernt."
!insertmacro MUI_UNPAGE_FINISH

!insertmacro MUI_LANGUAGE "German"

; On 64-bit Windows the 64-bit screensaver goes into the real System32 (not
; the 32-bit installer's redirected view of it), and the entries into the
; registry's 64-bit view, where the system looks for them.
!macro NativeView
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
!macroend

!macro NativeFiles
  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
  ${EndIf}
!macroend

!macro RedirectedFiles
  ${If} ${RunningX64}
    ${EnableX64FSRedirection}
  ${EndIf}
!macroend

; Ends the run as failed: the message on the progress page (and in a box
; unless silent), exit code 2.
!macro Fail text
  SetErrorLevel ${EXIT_FAILED}
  DetailPrint "${text}"
  MessageBox MB_OK|MB_ICONSTOP "${text}" /SD IDOK
  Abort "${text}"
!macroend

; The uninstaller's copy in the temporary folder that removes the uninstaller
; itself once it has ended (a running program's file cannot be deleted).
!define CLEANUP_DIR "$TEMP\TessarenBss-Deinstallation"
!define PENDING_KEY "SYSTEM\CurrentControlSet\Control\Session Manager"
!define PENDING_VALUE "PendingFileRenameOperations"
!define HKEY_CURRENT_USER 0x80000001
!define HKEY_LOCAL_MACHINE 0x80000002
; KEY_READ | KEY_SET_VALUE | KEY_WOW64_64KEY
!define KEY_READ_WRITE_64 0x2011B
!define KEY_READ 0x20019
!define MOVEFILE_DELAY_UNTIL_REBOOT 4

; Functions that the installer and the uninstaller both need.
!macro SharedFunctions un
; $R9 in: a path; out: its parent folder ("" when it has none).
Function ${un}ParentFolder
  Push $R8
  Push $R7
  StrLen $R8 $R9
  loop:
    IntOp $R8 $R8 - 1
    IntCmp $R8 0 none none
    StrCpy $R7 $R9 1 $R8
    StrCmp $R7 "\" found loop
  found:
    StrCpy $R9 $R9 $R8
    Goto end
  none:
    StrCpy $R9 ""
  end:
  Pop $R7
  Pop $R8
FunctionEnd

; $R9 in: a folder, $R0 in: the topmost folder that the installation made
; ("" for none). Removes the folder and, where it lies below $R0, the
; folders up to $R0, each only when empty. Changes $R1-$R3 and $R9.
Function ${un}RemoveFolders
  RMDir $R9
  ${If} $R0 != ""
    StrLen $R1 $R0
    StrCpy $R2 $R9 $R1
    StrCpy $R3 $R9 1 $R1
    ${If} $R2 == $R0
    ${AndIf} $R3 == "\"
      ${Do}
        Call ${un}ParentFolder
        ${If} $R9 == ""
          ${Break}
        ${EndIf}
        RMDir $R9
      ${LoopUntil} $R9 == $R0
    ${EndIf}
  ${EndIf}
FunctionEnd

; $R9 in: a file's full path. Takes every operation on it out of the
; renames and deletions that wait for the next restart: a queued deletion of
; the saver must not outlive a new installation of it.
Function ${un}PendingRemove
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  Push $8
  Push $9
  System::Call 'advapi32::RegOpenKeyExW(p ${HKEY_LOCAL_MACHINE}, w "${PENDING_KEY}", i 0, i ${KEY_READ_WRITE_64}, *p .r1) i .r0'
  ${If} $0 = 0
    System::Call 'advapi32::RegQueryValueExW(p r1, w "${PENDING_VALUE}", p 0, *i .r2, p 0, *i .r3) i .r0'
    ${If} $0 = 0
    ${AndIf} $2 = 7
    ${AndIf} $3 > 0
      ; Room for two more terminating zeros than the value holds, so that a
      ; value without its terminators still ends inside the buffer.
      IntOp $9 $3 + 8
      System::Alloc $9
      Pop $4
      System::Alloc $9
      Pop $5
      System::Call 'advapi32::RegQueryValueExW(p r1, w "${PENDING_VALUE}", p 0, p 0, p r4, *i r3 .r3) i .r0'
      ${If} $0 = 0
        IntOp $7 $4 + $3
        StrCpy $6 $4
        StrCpy $8 $5
        ${Do}
          ${If} $6 >= $7
            ${Break}
          ${EndIf}
          ; A pair: the source, then the target ("" for a deletion).
          System::Call 'kernel32::lstrlenW(p r6) i .r0'
          ${If} $0 = 0
            ${Break}
          ${EndIf}
          IntOp $2 $0 + 1
          IntOp $2 $2 * 2
          IntOp $2 $2 + $6
          System::Call 'kernel32::lstrlenW(p r2) i .r0'
          IntOp $0 $0 + 1
          IntOp $0 $0 * 2
          IntOp $2 $2 + $0
          IntOp $2 $2 - $6
          System::Call 'kernel32::lstrcmpiW(p r6, w "\??\$R9") i .r0'
          ${If} $0 <> 0
            System::Call 'kernel32::RtlMoveMemory(p r8, p r6, i r2)'
            IntOp $8 $8 + $2
          ${EndIf}
          IntOp $6 $6 + $2
        ${Loop}
        IntOp $2 $8 - $5
        IntOp $0 $6 - $4
        ${If} $2 <> $0
          ${If} $2 = 0
            System::Call 'advapi32::RegDeleteValueW(p r1, w "${PENDING_VALUE}")'
          ${Else}
            IntOp $2 $2 + 2
            System::Call 'advapi32::RegSetValueExW(p r1, w "${PENDING_VALUE}", i 0, i 7, p r5, i r2)'
          ${EndIf}
        ${EndIf}
      ${EndIf}
      System::Free $4
      System::Free $5
    ${EndIf}
    System::Call 'advapi32::RegCloseKey(p r1)'
  ${EndIf}
  Pop $9
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; $R9 in: a value name of the desktop key; $R8 out: its type (1 REG_SZ,
; 2 REG_EXPAND_SZ, 4 REG_DWORD, ...), 0 when it is absent.
Function ${un}DesktopValueType
  Push $0
  Push $1
  StrCpy $R8 0
  System::Call 'advapi32::RegOpenKeyExW(p ${HKEY_CURRENT_USER}, w "${DESKTOP_KEY}", i 0, i ${KEY_READ}, *p .r1) i .r0'
  ${If} $0 = 0
    System::Call 'advapi32::RegQueryValueExW(p r1, w R9, p 0, *i .R8, p 0, p 0) i .r0'
    ${If} $0 <> 0
      StrCpy $R8 0
    ${EndIf}
    System::Call 'advapi32::RegCloseKey(p r1)'
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

; $R0 out: 1 when the active screensaver is this one (its long or short path,
; also as an unexpanded REG_EXPAND_SZ), else 0.
Function ${un}IsActiveSaver
  Push $R1
  Push $R2
  StrCpy $R0 0
  !insertmacro NativeFiles
  GetFullPathName /SHORT $R1 "$SYSDIR\${SCR_NAME}"
  !insertmacro RedirectedFiles
  ReadRegStr $R2 HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
  ExpandEnvStrings $R2 $R2
  ${If} $R2 != ""
    ${If} $R2 == "$SYSDIR\${SCR_NAME}"
      StrCpy $R0 1
    ${ElseIf} $R1 != ""
    ${AndIf} $R2 == $R1
      StrCpy $R0 1
    ${EndIf}
  ${EndIf}
  Pop $R2
  Pop $R1
FunctionEnd

; $R1 in: a text, $R2 in: what to look for (case-sensitive); $R3 out: the
; position of its first occurrence, -1 when there is none.
Function ${un}FindText
  Push $R4
  Push $R5
  Push $R6
  StrLen $R5 $R1
  StrLen $R6 $R2
  StrCpy $R3 0
  ${DoWhile} $R3 < $R5
    StrCpy $R4 $R1 $R6 $R3
    ${If} $R4 S== $R2
      ${Break}
    ${EndIf}
    IntOp $R3 $R3 + 1
  ${Loop}
  ${If} $R3 >= $R5
    StrCpy $R3 -1
  ${EndIf}
  Pop $R6
  Pop $R5
  Pop $R4
FunctionEnd

; Removes what an earlier uninstall left in the temporary folder.
Function ${un}RemoveStaleCleanup
  Push $R9
  StrCpy $R9 "${CLEANUP_DIR}\${UNINSTALLER}"
  Call ${un}PendingRemove
  StrCpy $R9 "${CLEANUP_DIR}"
  Call ${un}PendingRemove
  Delete "${CLEANUP_DIR}\${UNINSTALLER}"
  RMDir "${CLEANUP_DIR}"
  Pop $R9
FunctionEnd
!macroend
!insertmacro SharedFunctions ""
!insertmacro SharedFunctions "un."

Var OldDir      ; the folder of an earlier installation ("" for none)
Var OldCreated  ; its topmost folder made by the installation
Var NewCreated  ; the same for this installation's folder

; The order of the steps is chosen so that a run cut off anywhere leaves a
; state that the uninstaller removes and the next installation repairs: the
; entry first (whatever follows is found through it), then the uninstaller,
; then the saver under a temporary name, which is cleaned up by the next run.
Section "-Bildschirmschoner" SecBss
  SetOverwrite on
  ReadRegStr $OldDir HKLM "${UNINST_KEY}" "InstallLocation"
  ReadRegStr $OldCreated HKLM "${UNINST_KEY}" "CreatedFolder"
  Call RemoveStaleCleanup
  ; The topmost folder of $INSTDIR that does not exist yet: the uninstaller
  ; removes the folders that this installation made, and only those.
  StrCpy $R9 $INSTDIR
  StrCpy $R0 ""
  ${Do}
    ${If} ${FileExists} "$R9\*.*"
      ${Break}
    ${EndIf}
    StrCpy $R0 $R9
    Call ParentFolder
  ${LoopUntil} $R9 == ""
  ; Kept from an earlier installation into the same folder.
  ${If} $R0 == ""
  ${AndIf} $INSTDIR == $OldDir
    StrCpy $R0 $OldCreated
  ${EndIf}
  StrCpy $NewCreated $R0

  ClearErrors
  StrCpy $R9 $INSTDIR
  StrCpy $R8 $NewCreated
  Call WriteEntry
  ${If} ${Errors}
    Call Rollback
    !insertmacro Fail "Der Eintrag unter den installierten Programmen konnte nicht geschrieben werden."
  ${EndIf}
  ClearErrors
  CreateDirectory "$INSTDIR"
  ${IfNot} ${FileExists} "$INSTDIR\*.*"
    Call Rollback
    !insertmacro Fail "Das Deinstallationsprogramm konnte nicht nach $INSTDIR geschrieben werden."
  ${EndIf}
  ; Under a temporary name first, so that a cut-off run leaves no truncated
  ; uninstaller under its own name.
  Delete "$INSTDIR\${UNINSTALLER_NEW}"
  ClearErrors
  WriteUninstaller "$INSTDIR\${UNINSTALLER_NEW}"
  ${IfNot} ${Errors}
    Delete "$INSTDIR\${UNINSTALLER}"
    Rename "$INSTDIR\${UNINSTALLER_NEW}" "$INSTDIR\${UNINSTALLER}"
  ${EndIf}
  ${If} ${Errors}
    Delete "$INSTDIR\${UNINSTALLER_NEW}"
    Call Rollback
    !insertmacro Fail "Das Deinstallationsprogramm konnte nicht nach $INSTDIR geschrieben werden."
  ${EndIf}

  !insertmacro NativeFiles
  ; A deletion or rename that an uninstall or a cut-off run left for the
  ; next restart would undo this installation.
  StrCpy $R9 "$SYSDIR\${SCR_NAME}"
  Call PendingRemove
  StrCpy $R9 "$SYSDIR\${SCR_NEW}"
  Call PendingRemove
  Delete "$SYSDIR\${SCR_NEW}"
  ClearErrors
  SetOutPath "$SYSDIR"
  ${If} ${RunningX64}
    File "/oname=${SCR_NEW}" "${SCR64}"
  ${Else}
    File "/oname=${SCR_NEW}" "${SCR32}"
  ${EndIf}
  ${If} ${Errors}
    Delete "$SYSDIR\${SCR_NEW}"
    !insertmacro RedirectedFiles
    Call Rollback
    !insertmacro Fail "Der Bildschirmschoner konnte nicht in den Systemordner $SYSDIR geschrieben werden."
  ${EndIf}
  ; A running saver's file cannot be deleted: then the new file takes its
  ; place at the next restart.
  Delete "$SYSDIR\${SCR_NAME}"
  ClearErrors
  Rename /REBOOTOK "$SYSDIR\${SCR_NEW}" "$SYSDIR\${SCR_NAME}"
  ${If} ${Errors}
    Delete "$SYSDIR\${SCR_NEW}"
    !insertmacro RedirectedFiles
    !insertmacro Fail "$SYSDIR\${SCR_NAME} konnte nicht ersetzt werden."
  ${EndIf}
  !insertmacro RedirectedFiles
  ${If} ${RebootFlag}
    DetailPrint "Der Bildschirmschoner läuft gerade: die neue Fassung gilt nach dem nächsten Neustart."
  ${EndIf}

  ; Installed before into another folder: its uninstaller goes.
  ${If} $OldDir != ""
  ${AndIf} $OldDir != $INSTDIR
    Delete "$OldDir\${UNINSTALLER}"
    StrCpy $R9 $OldDir
    StrCpy $R0 $OldCreated
    Call RemoveFolders
  ${EndIf}
SectionEnd

Section "Als Bildschirmschoner einstellen" SecAktiv
  ; What the desktop had before, with each value's type, for the uninstaller
  ; to put back. While this saver is the active one already (installed
  ; again), the record of the first installation stays.
  Call IsActiveSaver
  ${If} $R0 <> 1
    DeleteRegValue HKLM "${UNINST_KEY}" "PreviousScreenSaver"
    DeleteRegValue HKLM "${UNINST_KEY}" "PreviousScreenSaverType"
    DeleteRegValue HKLM "${UNINST_KEY}" "PreviousScreenSaveActive"
    DeleteRegValue HKLM "${UNINST_KEY}" "PreviousScreenSaveActiveType"
    StrCpy $R9 "SCRNSAVE.EXE"
    Call DesktopValueType
    ${If} $R8 = 1
    ${OrIf} $R8 = 2
      ReadRegStr $R1 HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
      WriteRegStr HKLM "${UNINST_KEY}" "PreviousScreenSaver" $R1
      WriteRegDWORD HKLM "${UNINST_KEY}" "PreviousScreenSaverType" $R8
    ${EndIf}
    StrCpy $R9 "ScreenSaveActive"
    Call DesktopValueType
    ${If} $R8 = 1
    ${OrIf} $R8 = 2
      ReadRegStr $R1 HKCU "${DESKTOP_KEY}" "ScreenSaveActive"
      WriteRegStr HKLM "${UNINST_KEY}" "PreviousScreenSaveActive" $R1
      WriteRegDWORD HKLM "${UNINST_KEY}" "PreviousScreenSaveActiveType" $R8
    ${ElseIf} $R8 = 4
      ReadRegDWORD $R1 HKCU "${DESKTOP_KEY}" "ScreenSaveActive"
      WriteRegDWORD HKLM "${UNINST_KEY}" "PreviousScreenSaveActive" $R1
      WriteRegDWORD HKLM "${UNINST_KEY}" "PreviousScreenSaveActiveType" $R8
    ${EndIf}
    WriteRegDWORD HKLM "${UNINST_KEY}" "PreviousDesktopRecorded" 1
  ${EndIf}
  ClearErrors
  WriteRegStr HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE" "$SYSDIR\${SCR_NAME}"
  WriteRegStr HKCU "${DESKTOP_KEY}" "ScreenSaveActive" "1"
  ${If} ${Errors}
    !insertmacro Fail "Der Bildschirmschoner konnte nicht eingestellt werden."
  ${EndIf}
  System::Call 'user32::SystemParametersInfoW(i ${SPI_SETSCREENSAVEACTIVE}, i 1, p 0, i ${SPIF_SENDCHANGE})'
SectionEnd

; $R9 in: the uninstaller's folder, $R8 in: the topmost folder that the
; installation made there. Writes the uninstall entry; sets the error flag
; when a value could not be written.
Function WriteEntry
  Push $R1
  ; First: deleting a value that is not there sets the error flag too.
  ${If} $R8 != ""
    WriteRegStr HKLM "${UNINST_KEY}" "CreatedFolder" $R8
  ${Else}
    DeleteRegValue HKLM "${UNINST_KEY}" "CreatedFolder"
    ClearErrors
  ${EndIf}
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "${TITLE}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKLM "${UNINST_KEY}" "Comments" "${COMMENTS}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$SYSDIR\${SCR_NAME},0"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$R9"
  ; "_?=" runs the uninstaller in its folder and lets the caller wait for
  ; its end and its exit code.
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$R9\${UNINSTALLER}" _?=$R9'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$R9\${UNINSTALLER}" /S _?=$R9'
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
  SectionGetSize ${SecBss} $R1
  WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" $R1
  Pop $R1
FunctionEnd

; Takes back what a failed installation wrote before the saver: its
; uninstaller and folders, and its entry (the earlier installation's again).
Function Rollback
  ${If} $INSTDIR != $OldDir
    Delete "$INSTDIR\${UNINSTALLER}"
    Delete "$INSTDIR\${UNINSTALLER_NEW}"
    StrCpy $R9 $INSTDIR
    StrCpy $R0 $NewCreated
    Call RemoveFolders
  ${EndIf}
  ${If} $OldDir == ""
    DeleteRegKey HKLM "${UNINST_KEY}"
  ${Else}
    StrCpy $R9 $OldDir
    StrCpy $R8 $OldCreated
    Call WriteEntry
  ${EndIf}
FunctionEnd

; $R0 in: a size in KB (may exceed 32 bits); out: the size as the German
; interface writes it, to a tenth: "512,0 KB", "6,4 MB", "1,2 GB".
Function GermanSize
  Push $R1
  Push $R2
  Push $R3
  System::Int64Op $R0 < 1024
  Pop $R3
  ${If} $R3 = 1
    StrCpy $R1 1
    StrCpy $R2 "KB"
  ${Else}
    System::Int64Op $R0 < 1048576
    Pop $R3
    ${If} $R3 = 1
      StrCpy $R1 1024
      StrCpy $R2 "MB"
    ${Else}
      StrCpy $R1 1048576
      StrCpy $R2 "GB"
    ${EndIf}
  ${EndIf}
  System::Int64Op $R1 / 20
  Pop $R3
  System::Int64Op $R0 + $R3
  Pop $R0
  System::Int64Op $R0 / $R1
  Pop $R3
  System::Int64Op $R0 % $R1
  Pop $R0
  System::Int64Op $R0 * 10
  Pop $R0
  System::Int64Op $R0 / $R1
  Pop $R0
  StrCpy $R0 "$R3,$R0 $R2"
  Pop $R3
  Pop $R2
  Pop $R1
FunctionEnd

; $0 in: a page's inner dialog. Writes the space the installation needs and,
; where the drive of $INSTDIR tells it, the space that is free there.
Function ShowSpaceTexts
  Push $R0
  Push $R1
  Push $R2
  SectionGetSize ${SecBss} $R0
  Call GermanSize
  GetDlgItem $R1 $0 ${IDC_SPACEREQUIRED}
  SendMessage $R1 ${WM_SETTEXT} 0 "STR:Benötigter Speicher: $R0"
  ShowWindow $R1 ${SW_SHOW}
  GetDlgItem $R2 $0 ${IDC_SPACEAVAILABLE}
  StrCpy $R0 $INSTDIR 3
  StrCpy $R1 $R0 2 1
  ${If} $R1 == ":\"
    System::Call 'kernel32::GetDiskFreeSpaceExW(w R0, *l .R0, *l, *l) i .R1'
  ${Else}
    StrCpy $R1 0
  ${EndIf}
  ${If} $R1 <> 0
    System::Int64Op $R0 >> 10
    Pop $R0
    Call GermanSize
    SendMessage $R2 ${WM_SETTEXT} 0 "STR:Verfügbarer Speicher: $R0"
    ShowWindow $R2 ${SW_SHOW}
  ${Else}
    SendMessage $R2 ${WM_SETTEXT} 0 "STR:"
  ${EndIf}
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd

Function ComponentsShow
  FindWindow $0 "#32770" "" $HWNDPARENT
  Call ShowSpaceTexts
FunctionEnd

Function DirectoryShow
  FindWindow $DirPage "#32770" "" $HWNDPARENT
  StrCpy $0 $DirPage
  Call ShowSpaceTexts
FunctionEnd

; The folder is checked as one given by "/D=" is; one that will not do keeps
; the page.
Function DirectoryLeave
  StrCpy $R9 $INSTDIR
  Call CheckFolder
  ${If} $R8 != ""
    MessageBox MB_OK|MB_ICONSTOP "Der Ordner $INSTDIR taugt nicht für das Deinstallationsprogramm: $R8"
    Abort
  ${EndIf}
  StrCpy $INSTDIR $R9
  StrCpy $DirPage 0
FunctionEnd

; Called whenever the folder on the directory page changes: the free space
; follows the drive.
Function .onVerifyInstDir
  ${If} $DirPage <> 0
    StrCpy $0 $DirPage
    Call ShowSpaceTexts
  ${EndIf}
FunctionEnd

Function OpenScreenSaverSettings
  ; The system's own (64-bit) control panel on 64-bit Windows, which lists
  ; the savers of the real System32.
  !insertmacro NativeFiles
  Exec '"$SYSDIR\control.exe" desk.cpl,,@screensaver'
  !insertmacro RedirectedFiles
FunctionEnd

; $R1 in: a path, $R2 in: a folder; sets $R8 to the Windows folder's refusal
; when the path is that folder or lies below it. Changes $R3.
Function IsInFolder
  Push $R4
  StrLen $R4 $R2
  StrCpy $R3 $R1 1 $R4
  ${If} $R3 == ""
  ${OrIf} $R3 == "\"
    StrCpy $R3 $R1 $R4
    ${If} $R3 == $R2
      StrCpy $R8 "Der Windows-Ordner und seine Unterordner sind dafür nicht vorgesehen."
    ${EndIf}
  ${EndIf}
  Pop $R4
FunctionEnd

; $R9 in: a folder for the uninstaller (changed to its full form); $R8 out:
; "" when it will do, else why not (German, for the message).
Function CheckFolder
  Push $R1
  Push $R2
  Push $R3
  StrCpy $R8 ""
  ; Trailing backslashes off, but not the one of a drive root.
  ${Do}
    StrCpy $R1 $R9 1 -1
    StrLen $R2 $R9
    ${If} $R1 != "\"
    ${OrIf} $R2 <= 3
      ${Break}
    ${EndIf}
    StrCpy $R9 $R9 -1
  ${Loop}
  ; A letter, ":\" and a name, or a share "\\server\share\" and a name.
  StrCpy $R1 $R9 1
  StrCpy $R2 $R9 2 1
  StrCpy $R3 $R9 2
  ${If} $R2 == ":\"
    StrCpy $R2 "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    ${Do}
      StrCpy $R3 $R2 1
      StrCpy $R2 $R2 "" 1
      ${If} $R3 == $R1
        ${Break}
      ${EndIf}
    ${LoopUntil} $R2 == ""
    ${If} $R3 != $R1
      StrCpy $R8 "Das ist kein vollständiger Pfad mit Laufwerk (zum Beispiel C:\Programme\Die Tessaren)."
    ${EndIf}
    StrCpy $R1 $R9 "" 3
  ${ElseIf} $R3 == "\\"
    ; The part after the share's name.
    StrCpy $R1 $R9 "" 2
    StrCpy $R3 0
    ${Do}
      StrCpy $R2 $R1 1
      StrCpy $R1 $R1 "" 1
      ${If} $R2 == "\"
        IntOp $R3 $R3 + 1
        ${If} $R3 = 2
          ${Break}
        ${EndIf}
      ${EndIf}
    ${LoopUntil} $R1 == ""
  ${Else}
    StrCpy $R8 "Das ist kein vollständiger Pfad mit Laufwerk (zum Beispiel C:\Programme\Die Tessaren)."
  ${EndIf}
  ; $R1: the path below the drive or share.
  ${If} $R8 == ""
  ${AndIf} $R1 == ""
    StrCpy $R8 "Ein Laufwerk selbst ist dafür nicht vorgesehen; wählen Sie einen Ordner darauf."
  ${EndIf}
  ${If} $R8 == ""
    ${Do}
      StrCpy $R2 $R1 1
      StrCpy $R1 $R1 "" 1
      ${If} $R2 == ":"
      ${OrIf} $R2 == "*"
      ${OrIf} $R2 == "?"
      ${OrIf} $R2 == "<"
      ${OrIf} $R2 == ">"
      ${OrIf} $R2 == "|"
      ${OrIf} $R2 == '"'
        StrCpy $R8 "Der Pfad enthält Zeichen, die in Ordnernamen nicht erlaubt sind."
        ${Break}
      ${EndIf}
    ${LoopUntil} $R1 == ""
  ${EndIf}
  ${If} $R8 == ""
    ; "." and ".." resolved; a path that comes down to a drive root is one.
    GetFullPathName $R1 $R9
    ${If} $R1 != ""
      StrCpy $R9 $R1
    ${EndIf}
    StrCpy $R1 $R9 "" 1
    ${If} $R1 == ":\"
      StrCpy $R8 "Ein Laufwerk selbst ist dafür nicht vorgesehen; wählen Sie einen Ordner darauf."
    ${ElseIf} ${FileExists} "$R9"
    ${AndIfNot} ${FileExists} "$R9\*.*"
      StrCpy $R8 "Unter diesem Namen steht eine Datei."
    ${EndIf}
  ${EndIf}
  ${If} $R8 == ""
    ; Windows and its folders: on 64-bit Windows the installer would see
    ; another System32 than the system, and they are no place for programs.
    ; Compared in long and in short form.
    StrCpy $R1 $R9
    StrCpy $R2 $WINDIR
    Call IsInFolder
    GetFullPathName /SHORT $R1 $R9
    GetFullPathName /SHORT $R2 $WINDIR
    ${If} $R1 != ""
    ${AndIf} $R2 != ""
      Call IsInFolder
    ${EndIf}
  ${EndIf}
  Pop $R3
  Pop $R2
  Pop $R1
FunctionEnd

Function .onInit
  StrCpy $DirPage 0
  !insertmacro NativeView
  ; The space the installation takes: the one saver that fits the system.
  ${If} ${RunningX64}
    SectionSetSize ${SecBss} ${SCR64_KB}
  ${Else}
    SectionSetSize ${SecBss} ${SCR32_KB}
  ${EndIf}
  ; "/D=" (the rest of the command line): the installer's own handling drops
  ; a folder that it cannot use and goes on with the default; here it is
  ; checked and, when it will not do, refused with exit code 2.
  System::Call 'kernel32::GetCommandLineW() w .R1'
  StrCpy $R2 " /D="
  Call FindText
  ${If} $R3 >= 0
    IntOp $R3 $R3 + 4
    StrCpy $R9 $R1 "" $R3
    StrCpy $R1 $R9
    Call CheckFolder
    ${If} $R8 != ""
      MessageBox MB_OK|MB_ICONSTOP "Der Ordner $R1 taugt nicht für das Deinstallationsprogramm: $R8" /SD IDOK
      SetErrorLevel ${EXIT_FAILED}
      Quit
    ${EndIf}
    StrCpy $INSTDIR $R9
  ${EndIf}
  ; Without "/D=", the folder of an earlier installation, else the programs
  ; folder of the system's width.
  ${If} $INSTDIR == ""
    ReadRegStr $INSTDIR HKLM "${UNINST_KEY}" "InstallLocation"
  ${EndIf}
  ${If} $INSTDIR == ""
    ${If} ${RunningX64}
      StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
    ${Else}
      StrCpy $INSTDIR "$PROGRAMFILES\${PRODUCT}"
    ${EndIf}
  ${EndIf}
FunctionEnd

Function .onInstSuccess
  ${If} ${RebootFlag}
    SetErrorLevel ${EXIT_REBOOT}
  ${EndIf}
FunctionEnd

; The uninstaller's copy in the temporary folder, started by the uninstaller
; at its end as "/AUFRAEUMEN=pid /OBEN=folder _?=its folder": waits for the
; uninstaller to end, removes it with its folders and ends; its own file goes
; at the next restart or with the next run's RemoveStaleCleanup.
Function un.CleanupRun
  StrCpy $R1 $CMDLINE
  StrCpy $R2 " /AUFRAEUMEN="
  Call un.FindText
  ${If} $R3 < 0
    Return
  ${EndIf}
  IntOp $R3 $R3 + 13
  StrCpy $R5 $R1 "" $R3
  ; The process id up to the blank, then "/OBEN=" and the folder, up to
  ; "_?=" where the command line still has it.
  StrCpy $R6 ""
  ${Do}
    StrCpy $R4 $R5 1
    StrCpy $R5 $R5 "" 1
    ${If} $R4 == " "
    ${OrIf} $R4 == ""
      ${Break}
    ${EndIf}
    StrCpy $R6 "$R6$R4"
  ${Loop}
  StrCpy $R0 ""
  StrCpy $R4 $R5 6
  ${If} $R4 S== "/OBEN="
    StrCpy $R1 $R5 "" 6
    StrCpy $R2 " _?="
    Call un.FindText
    ${If} $R3 >= 0
      StrCpy $R1 $R1 $R3
    ${EndIf}
    StrCpy $R0 $R1
    ${Do}
      StrCpy $R4 $R0 1 -1
      ${If} $R4 != " "
        ${Break}
      ${EndIf}
      StrCpy $R0 $R0 -1
    ${Loop}
  ${EndIf}
  IntOp $R6 $R6 + 0
  ${If} $R6 <> 0
    ; SYNCHRONIZE
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i R6) p .R7'
    ${If} $R7 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p R7, i -1)'
      System::Call 'kernel32::CloseHandle(p R7)'
    ${EndIf}
  ${EndIf}
  Delete "$INSTDIR\${UNINSTALLER}"
  StrCpy $R9 $INSTDIR
  Call un.RemoveFolders
  System::Call 'kernel32::MoveFileExW(w "$EXEPATH", p 0, i ${MOVEFILE_DELAY_UNTIL_REBOOT})'
  System::Call 'kernel32::MoveFileExW(w "$EXEDIR", p 0, i ${MOVEFILE_DELAY_UNTIL_REBOOT})'
  SetErrorLevel 0
  Quit
FunctionEnd

Function un.onInit
  !insertmacro NativeView
  Call un.CleanupRun
FunctionEnd

Function un.onUninstSuccess
  ${If} ${RebootFlag}
    SetErrorLevel ${EXIT_REBOOT}
  ${EndIf}
FunctionEnd

; $R9 in: the name of a desktop value, $R7 in: its name in the record
; ("Previous" before it), $R6 in: its recorded type (0: the record of an
; older installer, a string when present). Puts the recorded value back, or
; deletes it when it was absent; $R3 out: the data put back.
Function un.RestoreDesktopValue
  ${If} $R6 = 0
    ClearErrors
    ReadRegStr $R3 HKLM "${UNINST_KEY}" "Previous$R7"
    ${IfNot} ${Errors}
      StrCpy $R6 1
    ${EndIf}
  ${EndIf}
  ${If} $R6 = 4
    ReadRegDWORD $R3 HKLM "${UNINST_KEY}" "Previous$R7"
    WriteRegDWORD HKCU "${DESKTOP_KEY}" $R9 $R3
  ${ElseIf} $R6 = 2
    ReadRegStr $R3 HKLM "${UNINST_KEY}" "Previous$R7"
    WriteRegExpandStr HKCU "${DESKTOP_KEY}" $R9 $R3
  ${ElseIf} $R6 = 1
    ReadRegStr $R3 HKLM "${UNINST_KEY}" "Previous$R7"
    WriteRegStr HKCU "${DESKTOP_KEY}" $R9 $R3
  ${Else}
    DeleteRegValue HKCU "${DESKTOP_KEY}" $R9
    StrCpy $R3 ""
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Call un.RemoveStaleCleanup
  ; The desktop's screensaver is put back as it was before the installation,
  ; but only while it is still this one; and whether it is switched on only
  ; while that is still as the installer set it (a user who switched it off
  ; afterwards keeps it off).
  Call un.IsActiveSaver
  ${If} $R0 = 1
    StrCpy $R9 "ScreenSaveActive"
    Call un.DesktopValueType
    ReadRegStr $R4 HKCU "${DESKTOP_KEY}" "ScreenSaveActive"
    StrCpy $R5 0
    ${If} $R8 = 1
    ${AndIf} $R4 == "1"
      StrCpy $R5 1
    ${EndIf}
    ReadRegDWORD $R1 HKLM "${UNINST_KEY}" "PreviousDesktopRecorded"
    ${If} $R1 = 1
      StrCpy $R3 "0"
      ${If} $R5 = 1
        ReadRegDWORD $R6 HKLM "${UNINST_KEY}" "PreviousScreenSaveActiveType"
        StrCpy $R7 "ScreenSaveActive"
        ; Only the recorded value tells the system's setting; it is sent
        ; before the registry is written so that nothing rewrites the type.
        ${If} $R6 = 4
          ReadRegDWORD $R3 HKLM "${UNINST_KEY}" "PreviousScreenSaveActive"
        ${Else}
          ReadRegStr $R3 HKLM "${UNINST_KEY}" "PreviousScreenSaveActive"
        ${EndIf}
        ${If} $R3 == "1"
          System::Call 'user32::SystemParametersInfoW(i ${SPI_SETSCREENSAVEACTIVE}, i 1, p 0, i ${SPIF_SENDCHANGE})'
        ${Else}
          System::Call 'user32::SystemParametersInfoW(i ${SPI_SETSCREENSAVEACTIVE}, i 0, p 0, i ${SPIF_SENDCHANGE})'
        ${EndIf}
        Call un.RestoreDesktopValue
      ${EndIf}
      ReadRegDWORD $R6 HKLM "${UNINST_KEY}" "PreviousScreenSaverType"
      StrCpy $R7 "ScreenSaver"
      StrCpy $R9 "SCRNSAVE.EXE"
      Call un.RestoreDesktopValue
    ${Else}
      ; Installed without a record: no saver afterwards.
      DeleteRegValue HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
      ${If} $R5 = 1
        System::Call 'user32::SystemParametersInfoW(i ${SPI_SETSCREENSAVEACTIVE}, i 0, p 0, i ${SPIF_SENDCHANGE})'
        WriteRegStr HKCU "${DESKTOP_KEY}" "ScreenSaveActive" "0"
      ${EndIf}
    ${EndIf}
  ${EndIf}

  ; A saver that runs is removed at the next restart (exit code 3010); a
  ; replacement that an installation left for the restart is taken back.
  !insertmacro NativeFiles
  StrCpy $R9 "$SYSDIR\${SCR_NAME}"
  Call un.PendingRemove
  StrCpy $R9 "$SYSDIR\${SCR_NEW}"
  Call un.PendingRemove
  Delete "$SYSDIR\${SCR_NEW}"
  Delete /REBOOTOK "$SYSDIR\${SCR_NAME}"
  !insertmacro RedirectedFiles

  ; The uninstaller's folder, and the folders above it that the installation
  ; made, as far as they are empty. Running from that folder, the
  ; uninstaller's own file is removed by its copy in the temporary folder
  ; once it has ended.
  ReadRegStr $R0 HKLM "${UNINST_KEY}" "CreatedFolder"
  DeleteRegKey HKLM "${UNINST_KEY}"
  Delete "$INSTDIR\${UNINSTALLER_NEW}"
  Delete "$INSTDIR\${UNINSTALLER}"
  StrCpy $R9 $INSTDIR
  Call un.RemoveFolders
  ${If} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    ClearErrors
    CreateDirectory "${CLEANUP_DIR}"
    CopyFiles /SILENT "$EXEPATH" "${CLEANUP_DIR}\${UNINSTALLER}"
    ${IfNot} ${Errors}
      System::Call 'kernel32::GetCurrentProcessId() i .R1'
      Exec '"${CLEANUP_DIR}\${UNINSTALLER}" /S /AUFRAEUMEN=$R1 /OBEN=$R0 _?=$INSTDIR'
    ${EndIf}
  ${EndIf}
SectionEnd
