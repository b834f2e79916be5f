Shell.Console.WriteLine "inner sees WScript " & IsObject(WScript) & ", Shell " & IsObject(Shell)
