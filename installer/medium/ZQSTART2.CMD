@ECHO OFF
REM ZQSTART2.CMD <product directory>, e.g. ZQSTART2.CMD C:\KELVANTO
REM Opens the ZORQUEL monitor in a session of its own for the product
REM directory; the monitor starts the scheduler service when it does not answer.
CD %1
START "Zorquel" /I %1\QD4006 %1
EXIT
