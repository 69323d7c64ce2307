; The Windows installer. cmake/windows/package.sh passes VERSION, STAGE (the folder of the files
; to install), FILES (the include that installs and removes exactly those files) and OUTFILE.
Unicode true
; The default stub is 32-bit; on a 64-bit-only system it exits 0 without installing anything.
Target amd64-unicode
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vorenta"

Name "Vorenta"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Vorenta"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails show

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "Vorenta"
VIAddVersionKey "FileDescription" "Vorenta installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "The Vorenta developers"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Vorenta"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  !insertmacro InstallFiles
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Vorenta.lnk" "$INSTDIR\Vorenta.exe" "" "$INSTDIR\Vorenta.ico" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Vorenta"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Vorenta developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Vorenta.ico"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

; Only the files this installer put there go, so that a folder the user chose keeps the rest;
; the user's settings under HKEY_CURRENT_USER stay for the next installation.
Section "Uninstall"
  SetShellVarContext all
  !insertmacro RemoveFiles
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Vorenta.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
