; The installer of the screensaver, TessarenBss-Setup.exe: one file that puts
; the .scr that fits the system into its system directory, registers its
; uninstaller with the programs of the system and, unless the user declines,
; makes it the active screensaver. "/S" does all of that without a question,
; "/D=folder" (last on the command line) chooses the uninstaller's folder.
;
; Exit codes: 0 done; 3010 done, but the saver was running and its new file
; takes its place at the next restart; 1 cancelled by the user; 2 failed
; (nothing is reported as done that was not done).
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

; $R0 out: 1 when the active screensaver is this one (its long or short path), else 0.
Function ${un}IsActiveSaver
  Push $R1
  Push $R2
  StrCpy $R0 0
  !insertmacro NativeFiles
  GetFullPathName /SHORT $R1 "$SYSDIR\${SCR_NAME}"
  !insertmacro RedirectedFiles
  ReadRegStr $R2 HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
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
!macroend
!insertmacro SharedFunctions ""
!insertmacro SharedFunctions "un."

Section "-Bildschirmschoner" SecBss
  SetOverwrite on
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

  !insertmacro NativeFiles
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

  ClearErrors
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  ${If} ${Errors}
    !insertmacro Fail "Das Deinstallationsprogramm konnte nicht nach $INSTDIR geschrieben werden."
  ${EndIf}
  ClearErrors
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "${TITLE}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKLM "${UNINST_KEY}" "Comments" "${COMMENTS}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$SYSDIR\${SCR_NAME},0"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
  SectionGetSize ${SecBss} $R1
  WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" $R1
  ${If} ${Errors}
    !insertmacro Fail "Der Eintrag unter den installierten Programmen konnte nicht geschrieben werden."
  ${EndIf}
  ; Kept from an earlier installation into the same folder.
  ${If} $R0 != ""
    WriteRegStr HKLM "${UNINST_KEY}" "CreatedFolder" $R0
  ${EndIf}
SectionEnd

Section "Als Bildschirmschoner einstellen" SecAktiv
  ; What the desktop had before, for the uninstaller to put back. While this
  ; saver is the active one already (installed again), the record of the
  ; first installation stays.
  Call IsActiveSaver
  ${If} $R0 <> 1
    DeleteRegValue HKLM "${UNINST_KEY}" "PreviousScreenSaver"
    DeleteRegValue HKLM "${UNINST_KEY}" "PreviousScreenSaveActive"
    ClearErrors
    ReadRegStr $R1 HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
    ${IfNot} ${Errors}
      WriteRegStr HKLM "${UNINST_KEY}" "PreviousScreenSaver" $R1
    ${EndIf}
    ClearErrors
    ReadRegStr $R1 HKCU "${DESKTOP_KEY}" "ScreenSaveActive"
    ${IfNot} ${Errors}
      WriteRegStr HKLM "${UNINST_KEY}" "PreviousScreenSaveActive" $R1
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

Function DirectoryLeave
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

Function .onInit
  StrCpy $DirPage 0
  !insertmacro NativeView
  ; The space the installation takes: the one saver that fits the system.
  ${If} ${RunningX64}
    SectionSetSize ${SecBss} ${SCR64_KB}
  ${Else}
    SectionSetSize ${SecBss} ${SCR32_KB}
  ${EndIf}
  ; "/D=" has set $INSTDIR already; without it, the folder of an earlier
  ; installation, else the programs folder of the system's width.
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

Function un.onInit
  !insertmacro NativeView
FunctionEnd

Function un.onUninstSuccess
  ${If} ${RebootFlag}
    SetErrorLevel ${EXIT_REBOOT}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; The desktop's screensaver is put back as it was before the installation,
  ; but only while it is still this one.
  Call un.IsActiveSaver
  ${If} $R0 = 1
    ReadRegDWORD $R1 HKLM "${UNINST_KEY}" "PreviousDesktopRecorded"
    ${If} $R1 = 1
      ClearErrors
      ReadRegStr $R2 HKLM "${UNINST_KEY}" "PreviousScreenSaver"
      ${If} ${Errors}
        DeleteRegValue HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
      ${Else}
        WriteRegStr HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE" $R2
      ${EndIf}
      ClearErrors
      ReadRegStr $R3 HKLM "${UNINST_KEY}" "PreviousScreenSaveActive"
      ${If} ${Errors}
        DeleteRegValue HKCU "${DESKTOP_KEY}" "ScreenSaveActive"
        StrCpy $R3 0
      ${Else}
        WriteRegStr HKCU "${DESKTOP_KEY}" "ScreenSaveActive" $R3
      ${EndIf}
    ${Else}
      ; Installed without a record: no saver afterwards.
      DeleteRegValue HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
      WriteRegStr HKCU "${DESKTOP_KEY}" "ScreenSaveActive" "0"
      StrCpy $R3 0
    ${EndIf}
    ${If} $R3 == "1"
      System::Call 'user32::SystemParametersInfoW(i ${SPI_SETSCREENSAVEACTIVE}, i 1, p 0, i ${SPIF_SENDCHANGE})'
    ${Else}
      System::Call 'user32::SystemParametersInfoW(i ${SPI_SETSCREENSAVEACTIVE}, i 0, p 0, i ${SPIF_SENDCHANGE})'
    ${EndIf}
  ${EndIf}

  ; A saver that runs is removed at the next restart.
  !insertmacro NativeFiles
  Delete /REBOOTOK "$SYSDIR\${SCR_NAME}"
  Delete "$SYSDIR\${SCR_NEW}"
  !insertmacro RedirectedFiles

  ; The uninstaller's folder, and the folders above it that the installation
  ; made, as far as they are empty.
  ReadRegStr $R0 HKLM "${UNINST_KEY}" "CreatedFolder"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  ${If} $R0 != ""
    StrLen $R1 $R0
    StrCpy $R2 $INSTDIR $R1
    StrCpy $R3 $INSTDIR 1 $R1
    ${If} $R2 == $R0
    ${AndIf} $R3 == "\"
      StrCpy $R9 $INSTDIR
      ${Do}
        Call un.ParentFolder
        ${If} $R9 == ""
          ${Break}
        ${EndIf}
        RMDir $R9
      ${LoopUntil} $R9 == $R0
    ${EndIf}
  ${EndIf}
  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd
