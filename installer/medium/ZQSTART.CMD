@ECHO OFF
REM ZQSTART.CMD <product directory>, e.g. ZQSTART.CMD C:\KELVANTO
REM Starts the ZORQUEL scheduler service ZQSched detached, without a window,
REM for the product directory (made the current one of its drive first).
CD %1
START "ZQSched" /B %1\ZQSched %1
EXIT
