@echo off
setlocal
rem Unregisters the Quillmark source filter: exactly what install.cmd
rem registered, each DLL with the regsvr32 of its own bitness.
rem A folder name the command processor takes apart (a "%" in it) leaves
rem this script without a path to install.cmd: the same explanation as
rem install.cmd gives, rather than the command processor's own error.
if not exist "%~f0" goto bad_folder
if not exist "%~dp0install.cmd" goto bad_folder
rem "call" expands its line twice: the name goes through a variable, so a
rem "%" in the folder's name survives.
set "quillmark_install=%~dp0install.cmd"
call "%%quillmark_install%%" /u
exit /b %errorlevel%

:bad_folder
echo Quillmark: this script cannot find its own folder: the folder's name, or
echo the name of a folder above it, holds a character the command processor
echo takes as its own, such as "%%". Rename that folder (or unpack the zip into
echo another one) and run the script again. Nothing was changed.
exit /b 3
