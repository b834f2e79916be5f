' WScript.Shell: programs, environment, folders, registry store, refusals.
Set sh = CreateObject("WScript.Shell")
Set env = sh.Environment("PROCESS")
here = sh.CurrentDirectory
' Run: exit codes when waiting; the words reach the program as split.
WScript.Echo "run", sh.Run("true", 0, True), sh.Run("false", 0, True), sh.Run("sh -c ""exit 7""", 1, True)
WScript.Echo "not waiting", sh.Run("true")
WScript.Echo "quoted words", sh.Run("sh -c ""test $# = 2 && test \""$1\"" = 'a b'"" x ""a b"" c", 0, True)
' Text with shell syntax is one word for the program, never a shell line.
sh.Run "touch ""x; touch injected""", 0, True
WScript.Echo "no shell", sh.Run("test -f injected", 0, True), sh.Run("test -f ""x; touch injected""", 0, True)
' Exec with its three streams.
Set e = sh.Exec("sh -c ""read x; echo got $x; echo warning >&2; exit 4""")
e.StdIn.WriteLine "hello"
e.StdIn.Close
WScript.Echo "exec out [" & e.StdOut.ReadLine & "] end " & e.StdOut.AtEndOfStream
WScript.Echo "exec err [" & e.StdErr.ReadAll & "]"
Do While e.Status = 0
    WScript.Sleep 10
Loop
WScript.Echo "exec status", e.Status, "exit", e.ExitCode, "pid", e.ProcessID > 0
Set e = sh.Exec("sleep 30")
e.Terminate
Do While e.Status = 0
    WScript.Sleep 10
Loop
WScript.Echo "terminated exit", e.ExitCode
' The process environment, read, written, expanded and passed on.
env("I21_VALUE") = "a value"
WScript.Echo "env [" & env("I21_VALUE") & "] [" & sh.Environment("SYSTEM")("I21_VALUE") & "]"
WScript.Echo "expand " & sh.ExpandEnvironmentStrings("[%I21_VALUE%] [%I21_UNSET%] 100%")
WScript.Echo "inherited", sh.Run("sh -c ""test \""$I21_VALUE\"" = 'a value'""", 0, True)
WScript.Echo "run expands", sh.Run("test ""%I21_VALUE%"" = ""a value""", 0, True)
found = False
For Each entry In env
    If entry = "I21_VALUE=a value" Then found = True
Next
WScript.Echo "enumerated", found
env.Remove "I21_VALUE"
WScript.Echo "removed [" & env("I21_VALUE") & "]"
On Error Resume Next
sh.Environment("USER")("I21_VALUE") = "x"
WScript.Echo "user write", Err.Number, Err.Description
Err.Clear
Set bad = sh.Environment("NOSUCH")
WScript.Echo "unknown kind", Err.Number
Err.Clear
On Error GoTo 0
' Folders.
env("XDG_DESKTOP_DIR") = "/srv/desk"
env("XDG_CONFIG_HOME") = here & "/cfg"
WScript.Echo "desktop " & sh.SpecialFolders("Desktop")
WScript.Echo "appdata is cfg " & (sh.SpecialFolders("AppData") = here & "/cfg")
WScript.Echo "unknown [" & sh.SpecialFolders("Favorites") & "]"
sh.CurrentDirectory = "/"
WScript.Echo "moved to " & sh.CurrentDirectory
sh.CurrentDirectory = here
' The registry store under the configuration folder.
sh.RegWrite "HKCU\Software\Maker\App\Name", "text value"
sh.RegWrite "HKEY_CURRENT_USER\Software\Maker\App\Count", 42, "REG_DWORD"
sh.RegWrite "HKCU\Software\Maker\App\", "default"
sh.RegWrite "HKCU\Software\Maker\App\Sub\Deep", "below"
v = sh.RegRead("hkcu\software\maker\app\count")
WScript.Echo "reg", sh.RegRead("HKCU\Software\Maker\App\Name"), v, TypeName(v), sh.RegRead("HKCU\Software\Maker\App\")
WScript.Echo "store", sh.Run("grep -q ""^Count=REG_DWORD:42"" cfg/tarnix/registry.ini", 0, True)
sh.RegDelete "HKCU\Software\Maker\App\Name"
On Error Resume Next
x = sh.RegRead("HKCU\Software\Maker\App\Name")
WScript.Echo "deleted value", Hex(Err.Number), Err.Description
Err.Clear
sh.RegDelete "HKCU\Software\Maker\App\"
x = sh.RegRead("HKCU\Software\Maker\App\Sub\Deep")
WScript.Echo "deleted key", Hex(Err.Number)
Err.Clear
sh.RegWrite "HKXX\Software\x", 1
WScript.Echo "bad root", Hex(Err.Number), Err.Description
Err.Clear
sh.RegWrite "HKCU\Software\x", 1, "REG_NOSUCH"
WScript.Echo "bad type", Err.Number
Err.Clear
' Refusals and the rest.
x = sh.Run("no-such-program-i21")
WScript.Echo "missing program", Hex(Err.Number)
Err.Clear
sh.SendKeys "abc"
WScript.Echo Err.Number, Err.Description
Err.Clear
sh.AppActivate "Notepad"
WScript.Echo Err.Number, Err.Description
Err.Clear
Set link = sh.CreateShortcut("x.lnk")
WScript.Echo Err.Number, Err.Description
Err.Clear
On Error GoTo 0
WScript.Echo "popup", sh.Popup("nobody reads this", 1, "Title", 4)
WScript.Echo "log", sh.LogEvent(4, "tarnix classic test entry")
Set net = CreateObject("WScript.Network")
WScript.Echo "user set " & (net.UserName <> "") & ", computer set " & (net.ComputerName <> "") & ", domain set " & (net.UserDomain <> "")
On Error Resume Next
net.MapNetworkDrive "Z:", "\\server\share"
WScript.Echo Err.Number, Err.Description
