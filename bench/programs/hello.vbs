' Start-up: the smallest program.
Shell.Console.WriteLine "hello"
