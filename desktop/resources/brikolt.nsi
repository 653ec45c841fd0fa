; Brikolt's Windows installer: per user, without an administrator, into
; %LocalAppData%\Programs\Brikolt, with a Start menu shortcut, an entry in
; "Apps and features" and an uninstaller. Built by cmake/windows_package.cmake:
;
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.0.0 -DVERSION_NUMBERS=1.0.0.0
;            -DSTAGE=<folder with brikolt.exe and WebView2Loader.dll> -DICON=<.ico>
;            -DHELP_LINK=<download page> -DOUTFILE=<setup.exe> [-DSIGN=<command %1>]
;
; Switches besides NSIS's own /S and /D=<folder>: /DesktopShortcut adds the
; desktop shortcut in silent mode too.

Unicode true
Target amd64-unicode
ManifestDPIAware true
ManifestSupportedOS all
RequestExecutionLevel user
SetCompressor /SOLID lzma

!ifdef SIGN
  ; The uninstaller is signed before it is packed into the installer, and the
  ; installer once it is written.
  !uninstfinalize '${SIGN}'
  !finalize '${SIGN}'
!endif

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh
!include StrFunc.nsh

${StrLoc}

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Brikolt"
!define PUBLISHER "Divuz"
!define COPYRIGHT "Copyright © 2026 Brikolt"
; Where WebView2's documentation says an installed runtime shows: the value
; "pv" of this client key, per machine (under WOW6432Node on 64-bit Windows) or
; per user; a missing or empty value, or 0.0.0.0, means no runtime. See
; "Detect if a WebView2 Runtime is already installed" in
; https://learn.microsoft.com/en-us/microsoft-edge/webview2/concepts/distribution
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

Name "Brikolt"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Brikolt"
; An upgrade goes where the installed version is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Brikolt ${VERSION}"
ShowInstDetails hide
ShowUninstDetails hide

Var FinishText

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE FinishPagePre
!define MUI_FINISHPAGE_TEXT "$FinishText"
!define MUI_FINISHPAGE_TEXT_LARGE
!define MUI_FINISHPAGE_RUN "$INSTDIR\brikolt.exe"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Czech"

VIProductVersion "${VERSION_NUMBERS}"
VIFileVersion "${VERSION_NUMBERS}"
VIAddVersionKey /LANG=${LANG_CZECH} "ProductName" "Brikolt"
VIAddVersionKey /LANG=${LANG_CZECH} "FileDescription" "Instalace programu Brikolt"
VIAddVersionKey /LANG=${LANG_CZECH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_CZECH} "LegalCopyright" "${COPYRIGHT}"
VIAddVersionKey /LANG=${LANG_CZECH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_CZECH} "ProductVersion" "${VERSION}"

; A running Brikolt keeps its executable and the loader open for writing, so
; either of them refusing a write means the program runs.
!macro BRIKOLT_IS_OPEN FILE RESULT
  StrCpy ${RESULT} 0
  ${If} ${FileExists} "${FILE}"
    ClearErrors
    FileOpen $9 "${FILE}" a
    ${If} ${Errors}
      StrCpy ${RESULT} 1
    ${Else}
      FileClose $9
    ${EndIf}
  ${EndIf}
!macroend

; Asks the user to close Brikolt until it is closed or the user gives up;
; silent runs give up at once, so nothing is half replaced or removed.
!macro BRIKOLT_WAIT_CLOSED UN
Function ${UN}WaitUntilClosed
  check:
    !insertmacro BRIKOLT_IS_OPEN "$INSTDIR\brikolt.exe" $0
    ${If} $0 == 0
      !insertmacro BRIKOLT_IS_OPEN "$INSTDIR\WebView2Loader.dll" $0
    ${EndIf}
    ${If} $0 == 0
      Return
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "Brikolt je právě spuštěný.$\r$\n$\r$\nZavřete ho, prosím, a zkuste to znovu." /SD IDCANCEL IDRETRY check
    DetailPrint "Brikolt je spuštěný, nic se nezměnilo."
    Abort
FunctionEnd
!macroend
!insertmacro BRIKOLT_WAIT_CLOSED ""
!insertmacro BRIKOLT_WAIT_CLOSED "un."

; A folder outside the user's profile takes the permissions of the folder it
; is made in: on C:\ any signed-in user may change it, and so replace the
; program or its loader. Without an administrator the installer can neither
; make such a folder the user's alone for sure (another user may have made
; it first, and stays its owner) nor take it back, so it installs only
; inside the profile, which is the user's and SYSTEM's (and the
; administrators') alone. $0 is 1 for a folder there, else 0. A path with
; ".." could lead out of it and one with "/" past this check: refused too
; (GetFullPathName would need the folder's parent to exist).
Function CheckFolder
  StrCpy $0 0
  ${If} $PROFILE == ""
    Return
  ${EndIf}
  ${StrLoc} $1 "$INSTDIR" ".." ">"
  ${StrLoc} $2 "$INSTDIR" "/" ">"
  ${If} $1 != ""
  ${OrIf} $2 != ""
    Return
  ${EndIf}
  StrLen $2 "$PROFILE\"
  StrCpy $3 "$INSTDIR" $2
  ; StrCmp ignores case, as Windows does in paths.
  ${If} $3 == "$PROFILE\"
    StrCpy $0 1
  ${EndIf}
FunctionEnd

!define FOLDER_REFUSED "Brikolt lze nainstalovat jen do složky ve vašem uživatelském profilu ($PROFILE).$\r$\n$\r$\n\
  Složku mimo něj mohou měnit i další uživatelé počítače a program by v ní mohli podvrhnout."

Function DirectoryLeave
  Call CheckFolder
  ${If} $0 != 1
    MessageBox MB_OK|MB_ICONSTOP "${FOLDER_REFUSED}"
    Abort
  ${EndIf}
FunctionEnd

Section "Brikolt" SectionProgram
  SectionIn RO
  ; /D= in a silent run skips the folder page.
  Call CheckFolder
  ${If} $0 != 1
    MessageBox MB_OK|MB_ICONSTOP "${FOLDER_REFUSED}" /SD IDOK
    DetailPrint "Složka $INSTDIR je mimo profil uživatele, nic se nenainstalovalo."
    SetErrorLevel 2
    Abort
  ${EndIf}
  Call WaitUntilClosed
  SetOutPath "$INSTDIR"
  File "${STAGE}\brikolt.exe"
  File "${STAGE}\WebView2Loader.dll"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Brikolt.lnk" "$INSTDIR\brikolt.exe" "" "$INSTDIR\brikolt.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Brikolt"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\brikolt.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "HelpLink" "${HELP_LINK}"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "Zástupce na ploše" SectionDesktop
  CreateShortcut "$DESKTOP\Brikolt.lnk" "$INSTDIR\brikolt.exe" "" "$INSTDIR\brikolt.exe" 0
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionProgram} "Program Brikolt a zástupce v nabídce Start."
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionDesktop} "Zástupce programu Brikolt na ploše."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
  SetShellVarContext current
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/DesktopShortcut" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SectionDesktop}
  ${EndIf}
FunctionEnd

; The program offers the web-view runtime at its first start; the last page
; says so only when the runtime is missing.
!macro BRIKOLT_RUNTIME_VERSION ROOT KEY
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 ${ROOT} "${KEY}" "pv"
  ${EndIf}
!macroend

Function FinishPagePre
  StrCpy $0 ""
  !insertmacro BRIKOLT_RUNTIME_VERSION HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}"
  !insertmacro BRIKOLT_RUNTIME_VERSION HKCU "Software\${WEBVIEW2_CLIENT}"
  StrCpy $FinishText "$(MUI_TEXT_FINISH_INFO_TEXT)"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    StrCpy $FinishText "$FinishText$\r$\n$\r$\nBrikolt potřebuje Microsoft Edge WebView2 Runtime, \
      který v tomto počítači chybí; při prvním spuštění nabídne jeho stažení a instalaci."
  ${EndIf}
FunctionEnd

Section "un.Brikolt" SectionUninstallProgram
  SectionIn RO
  Call un.WaitUntilClosed
  Delete "$INSTDIR\brikolt.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: the user may have chosen a folder of their own.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Brikolt.lnk"
  Delete "$DESKTOP\Brikolt.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; The web view's profile (the login) is named after the executable; the
; configuration file is the user's own. The web view's processes of the last
; run may still hold files of the profile: the runtime lets them go only once
; every one has ended, with no bound on how long that takes
; (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2environment5),
; so the folder is tried again for a while, and then the user is told what
; is left and may try once more.
Section /o "un.Odstranit i moje data" SectionUninstallData
  ${If} $APPDATA != ""
    StrCpy $1 0
    profile:
      RMDir /r "$APPDATA\brikolt.exe"
      ${If} ${FileExists} "$APPDATA\brikolt.exe\*.*"
        IntOp $1 $1 + 1
        ${If} $1 < 20
          Sleep 500
          Goto profile
        ${EndIf}
        StrCpy $1 0
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
          "Složku $APPDATA\brikolt.exe se nepodařilo celou odstranit: některé její soubory ještě používá jiný program.$\r$\n$\r$\nZkusit to znovu? Jinak ji můžete smazat později sami." \
          /SD IDCANCEL IDRETRY profile
        DetailPrint "Zůstala složka $APPDATA\brikolt.exe."
      ${EndIf}
    Delete "$APPDATA\Brikolt\config.json"
    RMDir "$APPDATA\Brikolt"
  ${EndIf}
SectionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionUninstallProgram} "Program Brikolt, jeho zástupci a záznam v seznamu aplikací."
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionUninstallData} \
    "Vaše přihlášení a nastavení: složka brikolt.exe a soubor Brikolt\config.json ve složce AppData."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END

Function un.onInit
  SetShellVarContext current
FunctionEnd
