@echo off
rem Registers the Quillmark source filter: x64\quillmark.ax with the 64-bit
rem regsvr32, x86\quillmark.ax with the 32-bit one (only x86 on 32-bit
rem Windows). "install.cmd /u" (what uninstall.cmd runs) unregisters the same.
rem Works from any folder: every path is taken from where this file lies.
rem
rem The registration has one owner at a time. Where another installation
rem (the installer's, another folder's) holds it, this script names it and
rem changes nothing; "install.cmd /takeover" takes it over and notes, in
rem ARCH\taken-over-from.txt, the DLL it took it from, which gets it back
rem when this folder is uninstalled. Unregistering leaves a registration
rem that is another folder's alone.
setlocal EnableExtensions
rem A folder name the command processor takes apart (a "%" in it, under
rem some command processors) leaves a path that names nothing: say so
rem rather than report every file missing.
if not exist "%~f0" goto bad_folder
set "here=%~dp0"
set "mode="
set "verb=register"
set "done=registered"
set "takeover="
if /i "%~1"=="/u" set "mode=/u"
if /i "%~1"=="/u" set "verb=unregister"
if /i "%~1"=="/u" set "done=unregistered"
if /i "%~1"=="/takeover" set "takeover=1"
set "failures=0"
set "kept=0"
set "clsid={F93DCAD3-4E87-4513-B3D1-84FCEBF488FF}"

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
rem The registry view of each bitness, for reg.exe.
set "view64=/reg:64"
set "view86="
if defined wow set "view86=/reg:32"

rem Before anything changes: whose registration each step would replace.
if defined mode goto steps
if defined takeover goto steps
set "foreign=0"
if defined regsvr64 call :check x64 "%view64%" "%regsvr64%"
call :check x86 "%view86%" "%regsvr86%"
if "%foreign%"=="0" goto steps
echo Quillmark: nothing was changed. Remove the installation named above first
echo (the installer's under "Installed apps", a folder's with its uninstall.cmd),
echo or run "install.cmd /takeover" to take the registration over: it is given
echo back when this folder is uninstalled.
exit /b 4

:steps
if defined regsvr64 call :step x64 "%regsvr64%" "%view64%"
if not defined regsvr64 echo Quillmark: x64: skipped, only x86 is registered on this Windows
call :step x86 "%regsvr86%" "%view86%"

if "%failures%"=="0" goto all_done
echo Quillmark: %failures% step(s) failed; nothing else was changed by this script.
exit /b 1
:all_done
if "%kept%"=="0" goto both_done
echo Quillmark: done; %kept% step(s) left the registration of another installation as it was.
exit /b 0
:both_done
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

rem :owner ARCH VIEW REGSVR32: sets "dll" to this folder's DLL, "owner" to
rem the DLL the filter's class is registered from in that bitness's view
rem (for the messages; empty when it is not registered), and "ours" when it
rem is this folder's or none. The DLL itself compares the paths: the text
rem reg.exe prints is in a code page that may not hold the folder's name.
:owner
set "dll=%here%%~1\quillmark.ax"
set "owner="
set "ours="
set "line="
for /f "delims=" %%L in ('reg query "HKLM\SOFTWARE\Classes\CLSID\%clsid%\InprocServer32" /ve %~2 2^>nul') do set "line=%%L"
if defined line set "owner=%line:*REG_SZ    =%"
if "%owner%"=="%line%" set "owner="
if "%owner%"=="(value not set)" set "owner="
if not exist "%dll%" goto :eof
"%~3" /s /n /i:owner-self "%dll%"
if not errorlevel 1 set "ours=1"
goto :eof

rem :check ARCH VIEW REGSVR32: counts, in "foreign", a registration that is
rem another installation's and whose DLL is still there.
:check
call :owner %1 %2 %3
if not exist "%dll%" goto :eof
"%~3" /s /n /i:owner-free "%dll%"
if not errorlevel 1 goto :eof
echo Quillmark: %~1: the filter is registered from "%owner%", another installation.
set /a foreign+=1
goto :eof

rem :step ARCH REGSVR32 VIEW: one DLL with the regsvr32 of its own bitness.
:step
call :owner %1 %3 %2
set "record=%here%%~1\taken-over-from.txt"
if not exist "%dll%" goto step_missing
if defined mode if not defined ours goto step_not_ours
if not defined mode if not defined ours call :take_over %1 %2
"%~2" /s %mode% "%dll%"
set "code=%errorlevel%"
if not "%code%"=="0" goto step_failed
echo Quillmark: %~1: %done% "%dll%"
if defined mode if exist "%record%" call :give_back %1 %2 %3
goto :eof
:step_missing
echo Quillmark: %~1: "%dll%" is missing; keep the folder as it was unpacked.
set /a failures+=1
goto :eof
:step_failed
echo Quillmark: %~1: could not %verb% "%dll%" with "%~2" (exit code %code%).
set /a failures+=1
goto :eof
:step_not_ours
rem Another folder holds the registration: it is that one's to remove. What
rem it is to give back when it goes becomes what this folder would have
rem given back.
echo Quillmark: %~1: left alone, registered from "%owner%", not from this folder
set /a kept+=1
"%~2" /s /n /i:"leave:%record%" "%dll%"
if exist "%record%" del "%record%"
goto :eof

rem :take_over ARCH REGSVR32: notes, in the record, the DLL whose registration
rem this one replaces, when that DLL is still there to be given it back.
:take_over
"%~2" /s /n /i:owner-free "%dll%"
if not errorlevel 1 goto take_over_gone
"%~2" /s /n /i:"take-over:%record%" "%dll%"
if errorlevel 1 goto take_over_failed
echo Quillmark: %~1: taking the registration over from "%owner%"
goto :eof
:take_over_gone
echo Quillmark: %~1: replacing the registration of "%owner%", which is gone
goto :eof
:take_over_failed
echo Quillmark: %~1: could not note "%owner%" in "%record%"; it will not be given the registration back
goto :eof

rem :give_back ARCH REGSVR32 VIEW: registers again the DLL this folder took
rem the registration from, where it still is.
:give_back
"%~2" /s /n /i:"give-back:%record%" "%dll%"
if errorlevel 1 goto give_back_failed
call :owner %1 %3 %2
if defined ours goto give_back_gone
echo Quillmark: %~1: given back to "%owner%"
goto :eof
:give_back_gone
echo Quillmark: %~1: the DLL registered before this folder took over is gone; nothing given back
goto :eof
:give_back_failed
echo Quillmark: %~1: could not give the registration back
if exist "%record%" del "%record%"
set /a failures+=1
goto :eof
