' Arguments: all, named (/name:value, /flag) and unnamed.
Set args = WScript.Arguments
WScript.Echo "count " & args.Count & " length " & args.Length
For i = 0 To args.Count - 1
    WScript.Echo i & " [" & args(i) & "]"
Next
Set named = args.Named
WScript.Echo "named " & named.Count
For Each name In named
    WScript.Echo "  " & name & " = [" & named(name) & "] empty " & IsEmpty(named(name))
Next
WScript.Echo "exists OUT " & named.Exists("OUT") & ", nope " & named.Exists("nope")
WScript.Echo "missing [" & named("nope") & "]"
Set unnamed = args.Unnamed
WScript.Echo "unnamed " & unnamed.Count
For Each a In unnamed
    WScript.Echo "  [" & a & "]"
Next
On Error Resume Next
x = args(99)
WScript.Echo "beyond the end: " & Err.Number & " " & Err.Description
