@ECHO OFF
REM ZQSTART.CMD <product directory>, e.g. ZQSTART.CMD C:\KELVANTO
REM Starts the ZORQUEL scheduler service ZQSched detached, without a window.
REM The service is started inside the product directory and told "." as its
REM directory: CMD would hand it C:\KELVANTO as a host path, which can be longer
REM than the service accepts. So run this from the product directory's drive.
CD %1
START "ZQSched" /B .\ZQSched .
EXIT
