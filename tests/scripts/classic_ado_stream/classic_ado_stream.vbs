' ADODB.Stream: text round trips in Unicode, UTF-8 and windows-1252 with the
' bytes on disk, the download pattern, SaveToFile's create/overwrite rules,
' lines and separators, CopyTo, SetEOS and the classic errors.
Option Explicit
Dim fso, s, t, b, i, n, f

Function HexOf(bytes)
    Dim k, h
    h = ""
    If IsNull(bytes) Then HexOf = "(null)" : Exit Function
    For k = 1 To LenB(bytes)
        h = h & Right("0" & Hex(AscB(MidB(bytes, k, 1))), 2)
    Next
    HexOf = h
End Function

' The bytes of a file, read as the download pattern reads them.
Function FileBytes(path)
    Dim d
    Set d = CreateObject("ADODB.Stream")
    d.Type = 1
    d.Open
    d.LoadFromFile path
    FileBytes = d.Read
    d.Close
End Function

Set fso = CreateObject("Scripting.FileSystemObject")

' --- round trips in three character sets ---
Dim cases, c
cases = Array("Unicode", "utf-8", "windows-1252", "iso-8859-1", "UnicodeFFFE")
For Each c In cases
    Set s = CreateObject("ADODB.Stream")
    s.Open
    s.Charset = c
    s.WriteText "caf" & ChrW(233) & " a" & vbCrLf & "b", 0
    s.SaveToFile c & ".txt", 2
    s.Close
    b = FileBytes(c & ".txt")
    Set t = CreateObject("ADODB.Stream")
    t.Charset = c
    t.Open
    t.LoadFromFile c & ".txt"
    WScript.Echo c & ": " & HexOf(b) & " size " & t.Size & " [" & Replace(t.ReadText, vbCrLf, "|") & "] eos " & t.EOS
    t.Close
Next

' --- 1252 keeps the euro sign in its own byte; unmappable text becomes ? in ASCII ---
Set s = CreateObject("ADODB.Stream")
s.Open
s.Charset = "windows-1252"
s.WriteText ChrW(8364) & "5"
s.Position = 0
s.Type = 1
WScript.Echo "1252 euro: " & HexOf(s.Read)
s.Close
s.Open
s.Type = 2
s.Charset = "us-ascii"
s.WriteText "x" & ChrW(8364)
s.Position = 0
WScript.Echo "ascii: " & s.ReadText
s.Close

' --- the download pattern: binary file, whole, then in pieces, then Null ---
Set s = CreateObject("ADODB.Stream")
s.Type = 1
s.Open
s.Write FileBytes("utf-8.txt")
s.SaveToFile "blob.bin"
s.Close
s.Open
s.LoadFromFile "blob.bin"
WScript.Echo "blob size " & s.Size & " pos " & s.Position & " type " & s.Type
n = 0
Do Until s.EOS
    b = s.Read(4)
    n = n + 1
Loop
WScript.Echo "pieces " & n & " last " & HexOf(b) & " then " & HexOf(s.Read(4))
s.Position = 3
WScript.Echo "from 3: " & HexOf(s.Read(3))
s.Close

' --- SaveToFile: create-not-exist refuses an existing file and keeps it ---
Set s = CreateObject("ADODB.Stream")
s.Open
s.Charset = "utf-8"
s.WriteText "second"
On Error Resume Next
s.SaveToFile "utf-8.txt", 1
WScript.Echo "exists: " & Err.Number & " " & Err.Description
Err.Clear
s.SaveToFile "utf-8.txt", 3
WScript.Echo "bad option: " & Err.Number
Err.Clear
s.SaveToFile "missing\dir\x.txt", 2
WScript.Echo "no folder: " & Err.Number & " " & Err.Description
Err.Clear
On Error GoTo 0
WScript.Echo "kept: " & HexOf(FileBytes("utf-8.txt"))
s.SaveToFile "utf-8.txt", 2
WScript.Echo "replaced: " & HexOf(FileBytes("utf-8.txt"))
s.SaveToFile "fresh.txt"
s.Close
n = 0
For Each f In fso.GetFolder(".").Files
    If Left(f.Name, 1) = "." Or Left(f.Name, 1) = "~" Then n = n + 1
Next
WScript.Echo "temporary files left: " & n

' --- lines, separators, counted reads ---
Set s = CreateObject("ADODB.Stream")
s.Open
s.Charset = "utf-8"
s.LineSeparator = 10
s.WriteText "one", 1
s.WriteText "tw" & ChrW(246), 1
s.WriteText "three"
s.Position = 0
WScript.Echo "line1 [" & s.ReadText(-2) & "] line2 [" & s.ReadText(-2) & "] rest [" & s.ReadText(2) & "|" & s.ReadText & "] eos " & s.EOS
s.Position = 0
s.SkipLine
WScript.Echo "after skip [" & s.ReadText(3) & "]"
s.Close
s.Open
s.LineSeparator = -1
s.WriteText "a", 1
s.WriteText "b", 1
s.Position = 0
WScript.Echo "crlf lines [" & s.ReadText(-2) & "][" & s.ReadText(-2) & "][" & s.ReadText(-2) & "] size " & s.Size
s.Close

' --- SetEOS, overwriting writes, Position past the end ---
Set s = CreateObject("ADODB.Stream")
s.Type = 1
s.Open
s.Write FileBytes("windows-1252.txt")
s.Position = 2
s.SetEOS
WScript.Echo "seteos size " & s.Size & " eos " & s.EOS
s.Position = 0
s.Write FileBytes("windows-1252.txt")
s.Position = 0
b = s.Read(3)
s.Position = 4
s.Write b
s.Position = 0
WScript.Echo "overwrite: " & HexOf(s.Read) & " size " & s.Size
s.Position = s.Size + 2
WScript.Echo "past end size " & s.Size
s.Close

' --- CopyTo: bytes, and characters across character sets ---
Set s = CreateObject("ADODB.Stream")
Set t = CreateObject("ADODB.Stream")
s.Open
t.Open
s.Charset = "Unicode"
t.Charset = "windows-1252"
s.WriteText "d" & ChrW(233) & "j" & ChrW(224)
s.Position = 0
s.CopyTo t, 2
t.Position = 0
t.Type = 1
WScript.Echo "copy text: " & HexOf(t.Read) & " source pos " & s.Position
s.Close
t.Close
s.Type = 1
s.Open
t.Open
s.Write FileBytes("UnicodeFFFE.txt")
s.Position = 2
s.CopyTo t
WScript.Echo "copy bytes: " & t.Size & " " & s.EOS
s.Close
t.Close

' --- classic errors ---
Dim checks
Set s = CreateObject("ADODB.Stream")
On Error Resume Next
s.Read
WScript.Echo "closed read: " & Err.Number & " " & Err.Description
Err.Clear
s.Open
s.Read
WScript.Echo "read text stream: " & Err.Number & " " & Err.Description
Err.Clear
s.WriteText "xy"
s.Type = 1
WScript.Echo "type at position: " & Err.Number & " type " & s.Type
Err.Clear
s.Charset = "klingon"
WScript.Echo "unknown charset: " & Err.Number & " " & s.Charset
Err.Clear
s.LoadFromFile "nothing-here.bin"
WScript.Echo "missing file: " & Err.Number & " " & Err.Description & " size " & s.Size
Err.Clear
s.Open
WScript.Echo "open twice: " & Err.Number
Err.Clear
s.Position = 0
s.Write "text"
WScript.Echo "write in text mode: " & Err.Number
Err.Clear
s.Close
s.Close
WScript.Echo "close twice: " & Err.Number & " state " & s.State
Err.Clear
s.Open "URL=http://127.0.0.1/x"
WScript.Echo "open url: " & Err.Number
Err.Clear
On Error GoTo 0

' --- version-suffixed identifiers name the same classes ---
Dim progIds, p
progIds = Array("ADODB.Stream.6.0", "ADODB.Stream.2.8", "ADODB.Connection.6.0", "ADODB.Recordset.6.0", "ADODB.Command.2.5")
For Each p In progIds
    WScript.Echo p & " -> " & TypeName(CreateObject(p))
Next
