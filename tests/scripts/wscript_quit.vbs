' Quit ends the script with the exit status given.
WScript.Echo "before"
WScript.Quit 3
WScript.Echo "after"
