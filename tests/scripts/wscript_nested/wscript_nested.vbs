' Scripts that the main script runs do not get WScript.
Set inner = CreateObject("Tarnix.Script")
WScript.Echo "load " & inner.Load("inner.vbs")
inner.SetGlobalObjects
WScript.Echo "run " & inner.Run
WScript.Echo "main has WScript " & IsObject(WScript)
