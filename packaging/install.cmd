@echo off
rem Registers the Quillmark source filter: x64\quillmark.ax with the 64-bit
rem regsvr32, x86\quillmark.ax with the 32-bit one (only x86 on 32-bit
rem Windows). "install.cmd /u" (what uninstall.cmd runs) unregisters the same.
rem Works from any folder: every path is taken from where this file lies.
setlocal EnableExtensions
rem A folder name the command processor takes apart (a "%" in it, under
rem some command processors) leaves a path that names nothing: say so
rem rather than report every file missing.
if not exist "%~f0" goto bad_folder
set "here=%~dp0"
set "mode="
set "verb=register"
set "done=registered"
if /i "%~1"=="/u" set "mode=/u"
if /i "%~1"=="/u" set "verb=unregister"
if /i "%~1"=="/u" set "done=unregistered"
set "failures=0"

rem Each of these succeeds only in an elevated prompt ("net session" needs the Server
rem service, "fsutil dirty" does not).
net session >nul 2>&1
if not errorlevel 1 goto elevated
fsutil dirty query %SystemDrive% >nul 2>&1
if errorlevel 1 goto not_elevated
:elevated

rem A 32-bit cmd on 64-bit Windows sees SysWOW64 as System32; Sysnative is
rem the real one then.
set "regsvr64="
if /i "%PROCESSOR_ARCHITECTURE%"=="AMD64" set "regsvr64=%SystemRoot%\System32\regsvr32.exe"
if /i "%PROCESSOR_ARCHITEW6432%"=="AMD64" set "regsvr64=%SystemRoot%\Sysnative\regsvr32.exe"
rem The 32-bit regsvr32 is SysWOW64's wherever Windows runs 32-bit programs
rem beside its own (x64 and ARM64), System32's on 32-bit Windows.
set "wow="
if defined regsvr64 set "wow=1"
if /i "%PROCESSOR_ARCHITECTURE%"=="ARM64" set "wow=1"
if /i "%PROCESSOR_ARCHITEW6432%"=="ARM64" set "wow=1"
set "regsvr86=%SystemRoot%\System32\regsvr32.exe"
if defined wow set "regsvr86=%SystemRoot%\SysWOW64\regsvr32.exe"

if defined regsvr64 call :step x64 "%regsvr64%"
if not defined regsvr64 echo Quillmark: x64: skipped, only x86 is registered on this Windows
call :step x86 "%regsvr86%"

if "%failures%"=="0" goto all_done
echo Quillmark: %failures% step(s) failed; nothing else was changed by this script.
exit /b 1
:all_done
echo Quillmark: done, both steps succeeded.
exit /b 0

:bad_folder
echo Quillmark: this script cannot find its own folder: the folder's name, or
echo the name of a folder above it, holds a character the command processor
echo takes as its own, such as "%%". Rename that folder (or unpack the zip into
echo another one) and run the script again. Nothing was changed.
exit /b 3

:not_elevated
echo Quillmark: this window is not elevated. To %verb% the filter, Windows needs
echo administrator rights: right-click the script and choose "Run as administrator",
echo or run it from a command prompt opened that way.
exit /b 5

rem :step ARCH REGSVR32: one DLL with the regsvr32 of its own bitness.
:step
set "dll=%here%%~1\quillmark.ax"
if not exist "%dll%" goto step_missing
"%~2" /s %mode% "%dll%"
set "code=%errorlevel%"
if not "%code%"=="0" goto step_failed
echo Quillmark: %~1: %done% "%dll%"
goto :eof
:step_missing
echo Quillmark: %~1: "%dll%" is missing; keep the folder as it was unpacked.
set /a failures+=1
goto :eof
:step_failed
echo Quillmark: %~1: could not %verb% "%dll%" with "%~2" (exit code %code%).
set /a failures+=1
goto :eof
