<?php
// Start-up: the smallest program.
echo "hello\n";
