' Timeout stops a script that runs too long, also inside Sleep.
WScript.Timeout = 1
WScript.Echo "started", WScript.Timeout
Do
    WScript.Sleep 100
Loop
