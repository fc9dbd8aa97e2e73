@echo off
rem Unregisters the Quillmark source filter: exactly what install.cmd
rem registered, each DLL with the regsvr32 of its own bitness.
call "%~dp0install.cmd" /u
exit /b %errorlevel%
