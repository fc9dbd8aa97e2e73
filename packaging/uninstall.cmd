@echo off
setlocal
rem Unregisters the Quillmark source filter: exactly what install.cmd
rem registered, each DLL with the regsvr32 of its own bitness.
rem "call" expands its line twice: the name goes through a variable, so a
rem "%" in the folder's name survives.
set "quillmark_install=%~dp0install.cmd"
call "%%quillmark_install%%" /u
exit /b %errorlevel%
