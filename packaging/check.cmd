@echo off
rem Check Quillmark: plays a segment list (or one recording) with the player
rem of each bitness, which opens it the way applications do (through the
rem source filter registered for its extension), and shows what each says.
rem "check.cmd LIST" plays LIST; without one (the Start menu's shortcut) it
rem asks for the list and waits for a key at the end.
setlocal EnableExtensions
set "here=%~dp0"
set "list=%~1"
if defined list goto chosen
echo Check Quillmark: plays a segment list (.dzl or .mzl) with the 64-bit and
echo the 32-bit player, the way applications open it.
echo Drag the list file into this window (or type its full path), then press Enter:
set /p "list="
if not defined list goto finished
rem A dragged name comes in quotes.
set "list=%list:"=%"
:chosen
rem The zip keeps both players beside this script; the installer puts the
rem x86 one under the 32-bit programs' folder.
set "player64=%here%x64\quillmark-player.exe"
set "player86=%here%x86\quillmark-player.exe"
if not exist "%player86%" set "player86=%ProgramFiles(x86)%\Quillmark\x86\quillmark-player.exe"
set "failed=0"
if exist "%player64%" call :play x64 "%player64%"
call :play x86 "%player86%"
:finished
if "%~1"=="" pause
exit /b %failed%

rem :play ARCH PLAYER
:play
echo.
echo == %~1 ==
if not exist "%~2" goto play_missing
"%~2" "%list%"
if errorlevel 1 set "failed=1"
goto :eof
:play_missing
echo "%~2" is missing.
set "failed=1"
goto :eof
