; The per-user Windows installer of Kestrova Poker: no administrator rights, the program under
; %LOCALAPPDATA%\Programs\Kestrova Poker, a Start-menu shortcut, an Apps & features entry under
; HKCU and an uninstaller. Built by packaging/windows/CMakeLists.txt:
;
;   makensis -DVERSION=1.0.2 -DPROGRAM=KestrovaPoker.exe -DICON=icon.ico -DPUBLISHER=... \
;            -DOUTFILE=setup.exe kestrova-poker.nsi
;
; Command line of the installer: /S silent; /D=FOLDER another folder; /WAIT=SECONDS how long a
; silent run waits for a running Kestrova Poker to end (default 60).
; Of the uninstaller: /S silent; /REMOVEPROFILE also deletes the web view's profile data (an
; interactive run asks instead).
; Exit status: 0 done, 1 cancelled, 2 stopped (the program kept running, or a file could not be
; replaced); in every failed case the installed program is the one that was there before.

!ifndef VERSION | PROGRAM | ICON | PUBLISHER | OUTFILE
  !error "VERSION, PROGRAM, ICON, PUBLISHER and OUTFILE must be defined"
!endif

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestSupportedOS all

!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh

!define PRODUCT "Kestrova Poker"
!define EXE "KestrovaPoker.exe"
!define UNINSTALLER "Uninstall.exe"
; The program's identifier: its link scheme, its profile folder and its single-instance names.
!define IDENTIFIER "vod.iruvozirarovo.zazuv"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
!define SCHEME_KEY "Software\Classes\${IDENTIFIER}"
; Held by the running program for as long as it runs, named for the user who runs it:
; "<identifier>-sim-<the user's SID>" (so that another account can neither squat it nor be taken
; for the player's own program).
!define RUNNING_MUTEX "${IDENTIFIER}-sim-"
; The versions before the per-user name hold this one: an upgrade from them waits for them too.
!define EARLIER_RUNNING_MUTEX "${IDENTIFIER}-sim"
!define SYNCHRONIZE 0x00100000
!define ERROR_ACCESS_DENIED 5
!define TOKEN_QUERY 0x0008
!define TOKEN_USER_CLASS 1
!define WEBVIEW2_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"

; The nine languages of the program; both the installer and the uninstaller speak the one the
; program would choose.
!include languages.nsh
Function .onInit
  !insertmacro CHOOSE_LANGUAGE
FunctionEnd
Function un.onInit
  !insertmacro CHOOSE_LANGUAGE
FunctionEnd

; The windows' titles come from each language's own texts ("Kestrova Poker 1.0.2 Setup").
Name "${PRODUCT} ${VERSION}"
BrandingText "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An upgrade goes where the earlier version is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show
AutoCloseWindow true

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PRODUCT}. Copyright (C) 2026 ${PUBLISHER}"

; One click: the download is run, the program is installed, the window closes.
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Waits until no Kestrova Poker runs: asks (Retry / Cancel) when someone is there to answer, waits
; up to /WAIT seconds when silent. Stops the run before any file is touched when it stays.
!macro WAIT_UNTIL_CLOSED PREFIX
Function ${PREFIX}WaitUntilClosed
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/WAIT=" $R1
  ${If} ${Errors}
    StrCpy $R1 60
  ${EndIf}
  IntOp $R1 $R1 * 2
  ; $R3: the user's SID as text, read from this process's token.
  StrCpy $R3 ""
  System::Call 'advapi32::OpenProcessToken(p -1, i ${TOKEN_QUERY}, *p .R4) i .R5'
  ${If} $R5 <> 0
    System::Call 'advapi32::GetTokenInformation(p R4, i ${TOKEN_USER_CLASS}, p 0, i 0, *i .R5)'
    System::Alloc $R5
    Pop $R6
    System::Call 'advapi32::GetTokenInformation(p R4, i ${TOKEN_USER_CLASS}, p R6, i R5, *i .R5) i .R7'
    ${If} $R7 <> 0
      ; TOKEN_USER begins with the SID's address.
      System::Call '*$R6(p .R7)'
      System::Call 'advapi32::ConvertSidToStringSidW(p R7, *p .R5) i .R7'
      ${If} $R7 <> 0
        System::Call '*(p R5) p .R8'
        System::Call '*$R8(w .R3)'
        System::Free $R8
        System::Call 'kernel32::LocalFree(p R5)'
      ${EndIf}
    ${EndIf}
    System::Free $R6
    System::Call 'kernel32::CloseHandle(p R4)'
  ${EndIf}
  ${Do}
    ; A mutex that exists but may not be opened (a copy started elevated holds it with its own
    ; access list) is a copy running all the same.
    System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "${RUNNING_MUTEX}$R3") p .R2 ?e'
    Pop $R4
    ${If} $R2 = 0
    ${AndIf} $R4 <> ${ERROR_ACCESS_DENIED}
      System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "${EARLIER_RUNNING_MUTEX}") p .R2 ?e'
      Pop $R4
    ${EndIf}
    ${If} $R2 = 0
    ${AndIf} $R4 <> ${ERROR_ACCESS_DENIED}
      ${Break}
    ${EndIf}
    ${If} $R2 <> 0
      System::Call 'kernel32::CloseHandle(p R2)'
    ${EndIf}
    ${If} ${Silent}
      ${If} $R1 <= 0
        SetErrorLevel 2
        Abort "$(STILL_RUNNING)"
      ${EndIf}
      IntOp $R1 $R1 - 1
      Sleep 500
    ${Else}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(RUNNING)" IDRETRY retry
      ; Cancelled: nothing was changed, nothing more to show.
      SetErrorLevel 1
      Quit
      retry:
    ${EndIf}
  ${Loop}
FunctionEnd
!macroend
!insertmacro WAIT_UNTIL_CLOSED ""
!insertmacro WAIT_UNTIL_CLOSED "un."

; The program's own runtime test, so that the installer never says "found" where the program will
; say "missing": a channel's ClientState EBWebView folder (stable, beta, dev, canary; per machine,
; then per user) that is no browser install, is named for a version "a.b.c.d" of at least
; 86.0.616.0 and holds the x64 client DLL. $R0 = 1 if found.
!macro RUNTIME_CANDIDATE ROOT CHANNEL
  ${If} $R0 = 0
    ReadRegStr $R1 ${ROOT} "Software\Microsoft\EdgeUpdate\ClientState\${CHANNEL}" "EBWebView"
    Push $R1
    Call RuntimeFolderUsable
    Pop $R0
  ${EndIf}
!macroend

; Stack: a runtime folder -> 1 when the program would use it, else 0.
Function RuntimeFolderUsable
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  StrCpy $5 0
  ; Trailing separators do not count.
  ${Do}
    StrCpy $1 $0 1 -1
    ${If} $1 == "\"
    ${OrIf} $1 == "/"
      StrCpy $0 $0 -1
    ${Else}
      ${ExitDo}
    ${EndIf}
  ${Loop}
  StrLen $2 $0
  ${If} $2 = 0
    Goto done
  ${EndIf}
  ; A browser install never backs the runtime (matched as written, as the program does).
  StrCpy $1 0
  ${Do}
    ${If} $1 >= $2
      ${ExitDo}
    ${EndIf}
    StrCpy $3 $0 18 $1
    ${If} $3 S== "\Edge\Application\"
      Goto done
    ${EndIf}
    IntOp $1 $1 + 1
  ${Loop}
  ; The version is the folder's own name.
  StrCpy $1 $2
  ${Do}
    ${If} $1 = 0
      ${ExitDo}
    ${EndIf}
    IntOp $1 $1 - 1
    StrCpy $3 $0 1 $1
    ${If} $3 == "\"
    ${OrIf} $3 == "/"
      IntOp $1 $1 + 1
      ${ExitDo}
    ${EndIf}
  ${Loop}
  StrCpy $1 $0 "" $1
  ; Four parts of one to nine digits.
  StrCpy $2 1
  StrCpy $3 0
  StrLen $4 $1
  ${DoWhile} $4 > 0
    IntOp $4 $4 - 1
    StrCpy $6 $1 1 $4
    ${If} $6 == "."
      ${If} $3 = 0
        Goto done
      ${EndIf}
      IntOp $2 $2 + 1
      StrCpy $3 0
    ${Else}
      IntOp $7 $6 + 0
      ${If} $6 != "0"
      ${AndIf} $7 = 0
        Goto done
      ${EndIf}
      IntOp $3 $3 + 1
      ${If} $3 > 9
        Goto done
      ${EndIf}
    ${EndIf}
  ${Loop}
  ${If} $3 = 0
  ${OrIf} $2 <> 4
    Goto done
  ${EndIf}
  ${VersionCompare} $1 "86.0.616.0" $3
  ${If} $3 = 2
    Goto done
  ${EndIf}
  ${If} ${FileExists} "$0\EBWebView\x64\EmbeddedBrowserWebView.dll"
    StrCpy $5 1
  ${EndIf}
  done:
  StrCpy $0 $5
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

Function FindWebView2
  StrCpy $R0 0
  SetRegView 32
  !insertmacro RUNTIME_CANDIDATE HKLM "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
  !insertmacro RUNTIME_CANDIDATE HKCU "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
  !insertmacro RUNTIME_CANDIDATE HKLM "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"
  !insertmacro RUNTIME_CANDIDATE HKCU "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"
  !insertmacro RUNTIME_CANDIDATE HKLM "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"
  !insertmacro RUNTIME_CANDIDATE HKCU "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"
  !insertmacro RUNTIME_CANDIDATE HKLM "{65C35B14-6C1D-4122-AC46-7148CC9D6497}"
  !insertmacro RUNTIME_CANDIDATE HKCU "{65C35B14-6C1D-4122-AC46-7148CC9D6497}"
  SetRegView default
FunctionEnd

Section "Kestrova Poker"
  Call WaitUntilClosed
  SetShellVarContext current
  SetOutPath "$INSTDIR"

  ; The new program goes in beside the old one and is swapped in by renames (renaming works even
  ; for a program file in use): a failure at any step leaves the earlier program whole.
  Delete "$INSTDIR\${EXE}.old"
  ClearErrors
  File "/oname=${EXE}.new" "${PROGRAM}"
  ${If} ${Errors}
    Delete "$INSTDIR\${EXE}.new"
    SetErrorLevel 2
    Abort "$(CANNOT_WRITE)"
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR\${EXE}"
    ClearErrors
    Rename "$INSTDIR\${EXE}" "$INSTDIR\${EXE}.old"
    ${If} ${Errors}
      Delete "$INSTDIR\${EXE}.new"
      SetErrorLevel 2
      Abort "$(CANNOT_REPLACE)"
    ${EndIf}
  ${EndIf}
  ClearErrors
  Rename "$INSTDIR\${EXE}.new" "$INSTDIR\${EXE}"
  ${If} ${Errors}
    Rename "$INSTDIR\${EXE}.old" "$INSTDIR\${EXE}"
    Delete "$INSTDIR\${EXE}.new"
    SetErrorLevel 2
    Abort "$(CANNOT_REPLACE)"
  ${EndIf}
  Delete "$INSTDIR\${EXE}.old"

  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  ; Named for the brand, the same in every language; its description in the player's.
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0 \
    SW_SHOWNORMAL "" "$(SHORTCUT_DESCRIPTION)"

  ; One key for every version: an upgrade rewrites the entry rather than adding one.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "https://www.kestrovapoker.com/"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; The program cannot show its window without the runtime; say so while the player is here.
  Call FindWebView2
  ${If} $R0 = 0
    MessageBox MB_YESNO|MB_ICONINFORMATION "$(NO_RUNTIME_QUESTION)" /SD IDNO IDNO no_download
    ExecShell "open" "${WEBVIEW2_PAGE}"
    no_download:
    DetailPrint "$(NO_RUNTIME)"
  ${EndIf}
SectionEnd

Section "Uninstall"
  Call un.WaitUntilClosed
  SetShellVarContext current

  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\${EXE}.new"
  Delete "$INSTDIR\${EXE}.old"
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Not /r: anything the player put there stays.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"

  ; The program registers its link scheme at every start. A handler whose program is gone is
  ; removed; one that points at another copy still there is left to it.
  ReadRegStr $0 HKCU "${SCHEME_KEY}\shell\open\command" ""
  StrCpy $1 $0 1
  ${If} $1 == '"'
    StrCpy $0 $0 "" 1
    StrCpy $2 0
    ${Do}
      StrCpy $1 $0 1 $2
      ${IfThen} $1 == '"' ${|} ${ExitDo} ${|}
      ${IfThen} $1 == "" ${|} ${ExitDo} ${|}
      IntOp $2 $2 + 1
    ${Loop}
    StrCpy $0 $0 $2
  ${EndIf}
  ${IfNot} ${FileExists} "$0"
    DeleteRegKey HKCU "${SCHEME_KEY}"
  ${EndIf}

  ; The web view's profile (sign-in, settings) stays unless the player asks for it to go.
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/REMOVEPROFILE" $R1
  ${If} ${Errors}
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "$(REMOVE_PROFILE)" /SD IDNO IDNO keep_profile
  ${EndIf}
  RMDir /r "$LOCALAPPDATA\${IDENTIFIER}"
  keep_profile:

  ; Last: the entry goes once everything else has.
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
