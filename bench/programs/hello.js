#language JScript
// Start-up: the smallest program.
Shell.Console.WriteLine("hello");
