@ECHO OFF
REM ZQSTART2.CMD <product directory>, e.g. ZQSTART2.CMD C:\KELVANTO
REM Opens the ZORQUEL monitor in a session of its own; the monitor starts the
REM scheduler service when it does not answer.
REM As in ZQSTART.CMD, the monitor is started inside the product directory and
REM told "." as its directory, so run this from the product directory's drive.
CD %1
START "Zorquel" /I .\QD4006 .
EXIT
