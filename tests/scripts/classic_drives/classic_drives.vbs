' Drives: a mapped letter and the mounted file systems, their sizes, the
' Drives collection, GetDrive/DriveExists on letters and paths, a File's
' Drive, GetSpecialFolder from the configuration, GetStandardStream.
Dim fso, d, r, n, x, o, first
Set fso = CreateObject("Scripting.FileSystemObject")
Set d = fso.GetDrive("C:")
WScript.Echo "letter " & d.DriveLetter & " path " & d.Path & " root " & d.RootFolder.Name & " ready " & d.IsReady & " type " & d.DriveType
WScript.Echo "sizes " & (d.TotalSize > 0) & " " & (d.FreeSpace >= d.AvailableSpace) & " " & (d.TotalSize >= d.FreeSpace) & " " & TypeName(d.TotalSize) & " serial " & TypeName(d.SerialNumber) & " fs named " & (Len(d.FileSystem) > 0) & " volume " & TypeName(d.VolumeName)
Set r = fso.GetDrive("/")
WScript.Echo "root mount [" & r.DriveLetter & "] " & r.Path & " " & r.IsReady & " root folder " & r.RootFolder.IsRootFolder
n = 0
first = ""
For Each x In fso.Drives
    n = n + 1
    If first = "" Then first = x.Path
Next
WScript.Echo "drives count matches " & (n = fso.Drives.Count) & " first " & first & " by letter " & fso.Drives("C").Path & " D ready " & fso.Drives("D").IsReady
WScript.Echo "exists " & fso.DriveExists("c") & " " & fso.DriveExists("C:\x") & " " & fso.DriveExists("Q:") & " " & fso.DriveExists("/") & " " & fso.DriveExists("/no/such/place")
WScript.Echo "drive name [" & fso.GetDriveName("C:\data\x.txt") & "] [" & fso.GetDriveName("/srv/x") & "]"
WScript.Echo "special 0 " & fso.GetSpecialFolder(0).Name & " 1 is app folder " & (fso.GetSpecialFolder(1).Path = fso.GetParentFolderName(WScript.ScriptFullName))
fso.CreateTextFile("C:\f.txt").Close
WScript.Echo "file drive " & fso.GetFile("C:\f.txt").Drive.Path & " folder drive " & fso.GetFolder("C:\sub").Drive.DriveLetter
On Error Resume Next
Set x = fso.GetDrive("Q:")
WScript.Echo "unmapped " & Err.Number & " " & Err.Description
Err.Clear
Set x = fso.GetDrive("relative\path")
WScript.Echo "not a drive " & Err.Number
Err.Clear
x = fso.GetDrive("D:").TotalSize
WScript.Echo "not ready " & Err.Number
Err.Clear
Set o = fso.GetStandardStream(3)
WScript.Echo "bad stream " & Err.Number
Err.Clear
On Error GoTo 0
Set o = fso.GetStandardStream(1)
o.WriteLine "through standard output"
o.Close
Set o = fso.GetStandardStream(2)
o.Write "through standard error"
o.Close
WScript.Echo "still open after closing a copy"
