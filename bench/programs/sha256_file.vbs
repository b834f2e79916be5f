' SHA-256 of the file named after the script on the command line, read in 1 MB pieces.
Set f = CreateObject("Tarnix.File")
f.Open Shell.Arguments(2), 1
Set h = CreateObject("Tarnix.Hash")
h.Create "SHA256"
Do While Not f.EOS
    h.Update f.Read(1048576)
Loop
digest = h.Final()
s = ""
For i = 1 To LenB(digest)
    s = s & Right("0" & LCase(Hex(AscB(MidB(digest, i, 1)))), 2)
Next
Shell.Console.WriteLine s
